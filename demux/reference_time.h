// Media-timescale values to the pipeline's 100-nanosecond units: v × 10,000,000 / timescale,
// in signed 64-bit arithmetic, truncated toward zero.
#pragma once

#include "platform/wintypes.h"

namespace Demux {

inline constexpr LONGLONG kUnitsPerSecond = 10000000;

// For values of 32 bits or less, with a timescale above 0; cannot overflow.
inline LONGLONG ToReferenceTime(LONGLONG value, LONG timescale) {
    return value * kUnitsPerSecond / timescale;
}

// For 64-bit fields: false when the product leaves 64 bits or the timescale is not above 0.
[[nodiscard]] inline bool ToReferenceTimeChecked(LONGLONG value, LONG timescale, LONGLONG* result) {
    constexpr LONGLONG kLimit = 0x7FFFFFFFFFFFFFFFLL / kUnitsPerSecond;
    if (timescale <= 0 || value > kLimit || value < -kLimit) return false;
    *result = value * kUnitsPerSecond / timescale;
    return true;
}

}  // namespace Demux
