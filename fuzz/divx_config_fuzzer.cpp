// Bytes → two DivX samples (split at the first byte's value) → the video object layer header
// the writer captures, which the reader's DivX handler must find again in the entry.
#include <algorithm>

#include "demux/divx_handler.h"
#include "fuzz_media_types.h"
#include "support/memory_atom_writer.h"
#include "typehandlers/divx_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const LONG first = std::min<LONG>(data[0], static_cast<LONG>(size) - 1);
    auto handler = Handler(VideoInfoType(MEDIASUBTYPE_XVID));
    MemoryAtomWriter file;
    Mp4::Atom mdat(&file, 0, Mp4::BoxType("mdat"));
    LONG stored = 0;
    (void)handler->WriteData(&mdat, data + 1, first, &stored);
    (void)handler->WriteData(&mdat, data + 1 + first, static_cast<LONG>(size) - 1 - first, &stored);
    const auto& config = static_cast<Muxer::DivxHandler&>(*handler).DecoderConfiguration();
    if (!config.empty() && config.size() < 4) __builtin_trap();
    if (!config.empty() && Demux::DivxHandler(config).Header() != config) __builtin_trap();
    return 0;
}
