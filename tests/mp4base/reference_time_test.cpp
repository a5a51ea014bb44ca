#include <gtest/gtest.h>

#include <limits>

#include "mp4base/reference_time.h"

using Mp4::kMaxTime;
using Mp4::kMinTime;

namespace {

// Exact references in 128 bits, saturated at the 64-bit limits.
using Wide = __int128;

LONGLONG Saturate(Wide v) {
    if (v > kMaxTime) return kMaxTime;
    if (v < kMinTime) return kMinTime;
    return static_cast<LONGLONG>(v);
}

// Nearest, halves away from zero.
LONGLONG ExactToTimescale(LONGLONG t, LONGLONG timescale) {
    const Wide product = Wide{t} * timescale;
    const Wide magnitude = ((product < 0 ? -product : product) * 2 + Mp4::kUnitsPerSecond) /
                           (2 * Mp4::kUnitsPerSecond);
    return Saturate(product < 0 ? -magnitude : magnitude);
}

// Rounded down.
LONGLONG ExactToReferenceTime(LONGLONG ticks, LONGLONG timescale) {
    const Wide product = Wide{ticks} * Mp4::kUnitsPerSecond;
    Wide q = product / timescale;
    if (product % timescale < 0) --q;
    return Saturate(q);
}

constexpr LONGLONG kTimescales[] = {1,     2,        1000,       30000,     44100,
                                    90000, 10000000, 0x7FFFFFFF, 0xFFFFFFFF};

// Values around 0, the rounding halves, an hour, and the far ends of both ranges.
std::vector<LONGLONG> Values(LONGLONG timescale) {
    std::vector<LONGLONG> v = {0,      1,       4999999,       5000000,  5000001,
                               333333, 9999999, 36000000000LL, kMaxTime, kMaxTime - 1};
    // Where each conversion starts to saturate for this timescale.
    const Wide toTicks = (Wide{kMaxTime} * Mp4::kUnitsPerSecond) / timescale;
    const Wide toTime = (Wide{kMaxTime} * timescale) / Mp4::kUnitsPerSecond;
    for (Wide edge : {toTicks, toTime}) {
        if (edge > kMaxTime - 2) continue;
        for (int d = -2; d <= 2; ++d) v.push_back(static_cast<LONGLONG>(edge + d));
    }
    const size_t positive = v.size();
    for (size_t i = 0; i < positive; ++i) v.push_back(-v[i]);
    v.push_back(kMinTime);
    v.push_back(kMinTime + 1);
    return v;
}

}  // namespace

TEST(ReferenceTime, ConversionsAreExactOrSaturateAtEveryTimescale) {
    for (LONGLONG timescale : kTimescales) {
        for (LONGLONG value : Values(timescale)) {
            EXPECT_EQ(Mp4::ToTimescale(value, timescale), ExactToTimescale(value, timescale))
                << value << " at " << timescale;
            EXPECT_EQ(Mp4::ToReferenceTime(value, timescale),
                      ExactToReferenceTime(value, timescale))
                << value << " at " << timescale;
        }
    }
}

TEST(ReferenceTime, RoundingCases) {
    struct Case {
        LONGLONG in;
        LONGLONG timescale;
        LONGLONG ticks;  // ToTimescale
        LONGLONG time;   // ToReferenceTime of `in` taken as ticks
    };
    const Case cases[] = {
        // A 30 fps frame stamped to the 100 ns unit lands on its tick, not one before.
        {333333, 30000, 1000, 111111000},
        {666667, 30000, 2000, 222222333},
        // Halves go away from zero; ticks before 0 round down, never toward 0.
        {5000000, 1, 1, 50000000000000},
        {-5000000, 1, -1, -50000000000000},
        {-4999999, 1, 0, -49999990000000},
        {-1, 3, 0, -3333334},
        {-1, 0xFFFFFFFF, -429, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mp4::ToTimescale(c.in, c.timescale), c.ticks) << c.in << " at " << c.timescale;
        EXPECT_EQ(Mp4::ToReferenceTime(c.in, c.timescale), c.time) << c.in << " at " << c.timescale;
    }
}

// What the writer stores is what the reader gives back: a tick read as time and written
// again is the same tick while a tick spans two 100-ns units or more (and at 10 MHz, where
// both are exact).
TEST(ReferenceTime, TicksSurviveTheRoundTrip) {
    for (LONGLONG timescale : {1LL, 1000LL, 30000LL, 44100LL, 90000LL, 10000000LL}) {
        for (LONGLONG ticks : {0LL, 1LL, -1LL, 7LL, 123456789LL, -987654321LL, 1LL << 36}) {
            EXPECT_EQ(Mp4::ToTimescale(Mp4::ToReferenceTime(ticks, timescale), timescale), ticks)
                << ticks << " at " << timescale;
        }
    }
}

TEST(ReferenceTime, LastTickAtIsTheLastTickNotAfterTheTime) {
    for (LONGLONG timescale : kTimescales) {
        for (LONGLONG time : Values(timescale)) {
            if (time < 0) continue;
            // The last k with k × 10^7 / timescale, rounded down, at or before the time.
            const Wide exact = ((Wide{time} + 1) * timescale - 1) / Mp4::kUnitsPerSecond;
            const LONGLONG tick = Mp4::LastTickAt(time, timescale);
            EXPECT_EQ(tick, Saturate(exact)) << time << " at " << timescale;
            if (tick == kMaxTime || time == kMaxTime) continue;  // no later time to reach
            EXPECT_LE(Mp4::ToReferenceTime(tick, timescale), time) << time << " at " << timescale;
            EXPECT_GT(Mp4::ToReferenceTime(tick + 1, timescale), time)
                << time << " at " << timescale;
        }
    }
}
