// Conversions between the pipeline's 100-ns reference time and a track's timescale (ticks
// per second, 1 to 2^32 - 1). One policy for all of them: exact 64-bit arithmetic on
// whole seconds and the rest, so no product overflows on the way; a result beyond 64 bits
// saturates at the nearest limit, so that an absurd time stays the most extreme value
// rather than wrapping into a plausible one. A caller that must refuse such a value
// compares the result with the limits.
#pragma once

#include <limits>

#include "platform/wintypes.h"

namespace Mp4 {

inline constexpr LONGLONG kUnitsPerSecond = 10000000;
inline constexpr LONGLONG kMaxTime = std::numeric_limits<LONGLONG>::max();
inline constexpr LONGLONG kMinTime = std::numeric_limits<LONGLONG>::min();

namespace detail {

// whole × scale + rest, where whole and rest have the sign of the exact value (or are 0),
// saturated at the limit on that side.
constexpr LONGLONG Combine(bool negative, LONGLONG whole, LONGLONG scale, LONGLONG rest) {
    if (!negative) return whole > (kMaxTime - rest) / scale ? kMaxTime : whole * scale + rest;
    return whole < (kMinTime - rest) / scale ? kMinTime : whole * scale + rest;
}

}  // namespace detail

// t × timescale / 10^7 to the nearest tick, halves away from zero. A 100-ns time is itself
// rounded (1/30 s arrives as 333333), so truncating it would put a frame a tick early and
// make constant frame rates jitter.
constexpr LONGLONG ToTimescale(REFERENCE_TIME t, LONGLONG timescale) {
    // Below 10^7 × 2^32 in magnitude, of the sign of t.
    const LONGLONG part = (t % kUnitsPerSecond) * timescale;
    const LONGLONG half = kUnitsPerSecond / 2;
    const LONGLONG rest =
        part >= 0 ? (part + half) / kUnitsPerSecond : -((-part + half) / kUnitsPerSecond);
    return detail::Combine(t < 0, t / kUnitsPerSecond, timescale, rest);
}

// ticks × 10^7 / timescale, rounded down: times keep the ticks' order across 0, and a
// tick's time is the first 100-ns unit at or after it, which LastTickAt inverts. Converting
// a position itself, never a per-sample span that is then multiplied, keeps long runs of
// short samples from drifting.
constexpr REFERENCE_TIME ToReferenceTime(LONGLONG ticks, LONGLONG timescale) {
    const LONGLONG part = (ticks % timescale) * kUnitsPerSecond;  // of the sign of ticks
    const LONGLONG rest = part / timescale - (part % timescale < 0 ? 1 : 0);
    return detail::Combine(ticks < 0, ticks / timescale, kUnitsPerSecond, rest);
}

// The last tick that ToReferenceTime puts at or before `time` (0 or more).
constexpr LONGLONG LastTickAt(REFERENCE_TIME time, LONGLONG timescale) {
    const LONGLONG rest = ((time % kUnitsPerSecond + 1) * timescale - 1) / kUnitsPerSecond;
    return detail::Combine(false, time / kUnitsPerSecond, timescale, rest);
}

}  // namespace Mp4
