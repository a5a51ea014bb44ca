// Conversions between the pipeline's 100-ns reference time and a track's timescale.
#pragma once

#include "platform/wintypes.h"

namespace Mp4 {

inline constexpr LONGLONG kUnitsPerSecond = 10000000;

// t × timescale / 10^7, rounded to the nearest unit (halves away from zero). A 100-ns time
// is itself rounded (1/30 s arrives as 333333), so truncating it would put a frame one
// unit early and make constant frame rates jitter. Split into whole seconds and the
// remainder so that the product cannot overflow while the result itself fits 64 bits.
constexpr LONGLONG ToTimescale(REFERENCE_TIME t, LONGLONG timescale) {
    const LONGLONG part = (t % kUnitsPerSecond) * timescale;
    const LONGLONG half = kUnitsPerSecond / 2;
    return (t / kUnitsPerSecond) * timescale +
           (part >= 0 ? (part + half) / kUnitsPerSecond : -((-part + half) / kUnitsPerSecond));
}

// value × 10^7 / timescale, truncated toward zero, with the same split.
constexpr REFERENCE_TIME FromTimescale(LONGLONG value, LONGLONG timescale) {
    return (value / timescale) * kUnitsPerSecond +
           (value % timescale) * kUnitsPerSecond / timescale;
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

}  // namespace Mp4
