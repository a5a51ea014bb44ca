// Bytes → one sample entry box (its avcC, esds or wave children inside) → TrackFormat::Parse,
// then every media type it offers selected.
#include "demux/track_format.h"
#include "support/memory_atom_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomReader reader(std::vector<BYTE>(data, data + size));
    Demux::AtomPtr root = reader.Root();
    Demux::TrackFormat format;
    if (!format.Parse(333667, root->Child(0))) return 0;
    CMediaType type;
    for (LONG index = 0; format.GetMediaType(&type, index); ++index) {
        if (!format.SelectMediaType(type)) __builtin_trap();
    }
    return 0;
}
