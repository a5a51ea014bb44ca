// Conversions between the pipeline's 100-ns reference time and a track's timescale.
#pragma once

#include "platform/wintypes.h"

namespace Muxer {

constexpr LONGLONG kUnitsPerSecond = 10000000;

// t × timescale / 10^7, truncated toward zero. Split into whole seconds and the remainder
// so that the product cannot overflow while the result itself fits 64 bits.
constexpr LONGLONG ToTimescale(REFERENCE_TIME t, LONGLONG timescale) {
    return (t / kUnitsPerSecond) * timescale + (t % kUnitsPerSecond) * timescale / kUnitsPerSecond;
}

// value × 10^7 / timescale, truncated toward zero, with the same split.
constexpr REFERENCE_TIME FromTimescale(LONGLONG value, LONGLONG timescale) {
    return (value / timescale) * kUnitsPerSecond +
           (value % timescale) * kUnitsPerSecond / timescale;
}

}  // namespace Muxer
