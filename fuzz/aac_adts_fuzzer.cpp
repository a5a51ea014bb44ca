// Bytes → one AAC sample of a source without its own configuration: an ADTS frame loses
// exactly its header, anything else is stored whole.
#include <cstring>

#include "fuzz_media_types.h"
#include "support/memory_atom_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto handler = Handler(AdtsAudioType());
    MemoryAtomWriter file;
    Mp4::Atom mdat(&file, 0, Mp4::BoxType("mdat"));
    LONG stored = -1;
    const LONG count = static_cast<LONG>(size);
    if (FAILED(handler->WriteData(&mdat, data, count, &stored))) __builtin_trap();
    if (stored != mdat.Length() - 8) __builtin_trap();
    if (stored != count && stored != count - 7 && stored != count - 9) __builtin_trap();
    if (stored > 0 && std::memcmp(file.bytes.data() + 8, data + (count - stored), stored) != 0)
        __builtin_trap();
    return 0;
}
