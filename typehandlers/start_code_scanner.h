// Finds H.264 Annex B start codes (ISO/IEC 14496-10 B.1) in a sample. A pattern 00 00 01
// counts only when at least one byte follows it, so a scan never reads past the region.
#pragma once

#include "platform/wintypes.h"

namespace Muxer {

struct StartCode {
    const BYTE* pattern = nullptr;  // the 00 00 01, or null when none was found
    const BYTE* zeroRun = nullptr;  // first of the zero bytes right before the 01
};

StartCode FindStartCode(const BYTE* data, LONG remaining);

}  // namespace Muxer
