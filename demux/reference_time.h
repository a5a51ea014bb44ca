// Media-timescale values to the pipeline's 100-nanosecond units: v × 10,000,000 / timescale,
// in signed 64-bit arithmetic.
#pragma once

#include "platform/wintypes.h"

namespace Demux {

inline constexpr LONGLONG kUnitsPerSecond = 10000000;

// For values of 32 bits or less, with a timescale above 0; truncated toward zero; cannot
// overflow.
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

// A position on a track's tick timeline in 100 ns, rounded down (so that order is kept across
// 0). Converting the position itself, never a per-sample span that is then multiplied, keeps
// long runs of short samples from drifting. Exact while the result fits 62 bits; timescale
// above 0.
inline LONGLONG TicksToReferenceTime(LONGLONG ticks, LONG timescale) {
    LONGLONG whole = ticks / timescale;
    LONGLONG rest = ticks % timescale;
    if (rest < 0) {
        --whole;
        rest += timescale;
    }
    return whole * kUnitsPerSecond + rest * kUnitsPerSecond / timescale;
}

// The last tick that TicksToReferenceTime puts at or before time (time 0 or more).
inline LONGLONG LastTickAt(LONGLONG time, LONG timescale) {
    const LONGLONG whole = time / kUnitsPerSecond;
    const LONGLONG rest = time % kUnitsPerSecond;
    return whole * timescale + ((rest + 1) * timescale - 1) / kUnitsPerSecond;
}

}  // namespace Demux
