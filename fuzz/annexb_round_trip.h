// Bytes → one Annex B sample stored by the writer's byte-stream handler of `subtype` →
// the sample entry built from the parameter sets it saw, which the reader must accept
// back into `format`. Any failure on the way traps.
#pragma once

#include "demux/track_format.h"
#include "fuzz_media_types.h"
#include "support/memory_atom_reader.h"
#include "support/memory_atom_writer.h"

inline void StoreAndParseAnnexB(const GUID& subtype, const uint8_t* data, size_t size,
                                Demux::TrackFormat* format) {
    auto handler = Handler(VideoInfoType(subtype));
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
    stsd.Close();
    MemoryAtomReader reader({file.bytes.begin() + stsd.Position() + 8, file.bytes.end()});
    if (!format->Parse(333667, reader.Root()->Child(0))) __builtin_trap();
}
