// Bytes → the lazy atom tree, walked to the bottom: every child of every box, with the
// boxes' bytes loaded and read at both ends on the way.
#include "support/memory_atom_reader.h"

static void Walk(Demux::Atom* atom, int depth) {
    BYTE edge[8];
    (void)atom->ReadAt(0, std::min<LONGLONG>(atom->Length(), 8), edge);
    (void)atom->ReadAt(atom->Length() - 1, 1, edge);
    const bool loaded = depth % 2 == 0 && atom->Buffer() != nullptr;
    // Nesting is bounded by the bytes (8 per level); the walk is bounded anyway.
    for (LONG i = 0; depth < 64 && i < atom->ChildCount(); ++i) Walk(atom->Child(i), depth + 1);
    if (loaded) atom->ReleaseBuffer();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryAtomReader reader(std::vector<BYTE>(data, data + size));
    Walk(reader.Root().get(), 0);
    return 0;
}
