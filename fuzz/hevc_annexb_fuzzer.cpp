// Bytes → one Annex B sample stored by the writer's HevcByteStreamHandler → the hvc1 entry
// built from the parameter sets it saw, which the reader must accept back with the
// record's units where its media type says they are.
#include "demux/track_format.h"
#include "fuzz_media_types.h"
#include "support/memory_atom_reader.h"
#include "support/memory_atom_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto handler = Handler(VideoInfoType(kHevcSubtype));
    MemoryAtomWriter file;
    LONG stored = 0;
    {
        Mp4::Atom mdat(&file, 0, Mp4::BoxType("mdat"));
        if (FAILED(handler->WriteData(&mdat, data, static_cast<LONG>(size), &stored)) ||
            stored != mdat.Length() - 8)
            __builtin_trap();
    }
    Mp4::Atom stsd(&file, file.Length(), Mp4::BoxType("stsd"));
    handler->WriteSampleEntry(&stsd, 1, 1, 90000);
    (void)stsd.Close();
    MemoryAtomReader reader({file.bytes.begin() + stsd.Position() + 8, file.bytes.end()});
    Demux::TrackFormat format;
    if (!format.Parse(333667, reader.Root()->Child(0))) __builtin_trap();
    CMediaType type;
    if (!format.GetMediaType(&type, 0) || !format.GetMediaType(&type, 1)) __builtin_trap();
    return 0;
}
