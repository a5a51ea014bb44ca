// Conversions between the pipeline's 100-ns reference time and a track's timescale.
#pragma once

#include "platform/wintypes.h"

namespace Muxer {

constexpr LONGLONG kUnitsPerSecond = 10000000;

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

}  // namespace Muxer
