// The language of a track as mdhd stores it (ISO/IEC 14496-12 8.4.2): an ISO 639-2/T code
// of three lower-case letters, each letter minus 0x60 in five bits.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

namespace Muxer {

inline constexpr WORD kLanguageUndetermined =
    (('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60);

// The packed form of `code`; false when it is not three letters a-z.
inline bool PackLanguage(std::string_view code, WORD* packed) {
    if (code.size() != 3) return false;
    WORD value = 0;
    for (char c : code) {
        if (c < 'a' || c > 'z') return false;
        value = static_cast<WORD>(value << 5 | (c - 0x60));
    }
    *packed = value;
    return true;
}

}  // namespace Muxer
