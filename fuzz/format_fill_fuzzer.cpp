// Bytes → a sample entry box, then one stored sample made of every byte behind it → each
// media type's format handler fills a media sample from it, twice (once after a start).
#include "demux/track_format.h"
#include "support/memory_atom_reader.h"
#include "support/test_media_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomReader reader(std::vector<BYTE>(data, data + size));
    Demux::AtomPtr root = reader.Root();
    Demux::Atom* entry = root->Child(0);
    Demux::TrackFormat format;
    if (!format.Parse(333667, entry)) return 0;
    const LONG sampleSize = static_cast<LONG>(reader.Length() - entry->Length());
    CMediaType type;
    for (LONG index = 0; format.GetMediaType(&type, index); ++index) {
        if (!format.SelectMediaType(type)) __builtin_trap();
        Demux::FormatHandler* handler = format.Handler();
        TestMediaSample sample(handler->BufferSizeFor(sampleSize));
        handler->StartStream();
        for (int pass = 0; pass < 2; ++pass) {
            const LONG placed = handler->FillSample(&sample, *root, entry->Length(), sampleSize);
            if (placed < 0 || placed > sample.GetSize()) __builtin_trap();
        }
    }
    return 0;
}
