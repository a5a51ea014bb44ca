/*
 * Checks the mapping between sample indexes and presentation times in 100 ns units, built from
 * stts tick counts, ctts offsets and the edit placement. The accepting tests open an index through
 * Timed and compare both directions, index to time and time to index, because the rounding of one
 * must agree with the other. Expected times come from converting a whole tick position, not from
 * adding up converted durations. Tables that cannot be timed must be refused with an exact text.
 */
#include <gtest/gtest.h>

#include "demux/sample_time_index.h"
#include "stbl_fixture.h"

namespace {

using movie_image::Track;

// Opens an index over a Track on construction and keeps the outcome in status and opened. Members
// are destroyed in reverse order, so the index goes before the fixture it was opened on. The
// sample count is passed separately from the Track: a test that changes the total in stts passes
// its own.
struct Timed {
    explicit Timed(const Track& t, LONG timescale = 90000, Demux::Placement placement = {},
                   LONG samples = 3)
        : f(t) {
        status = index.Open(timescale, placement, f.Stbl(), samples);
        opened = status.Ok();
    }
    StblFixture f;
    Demux::SampleTimeIndex index;
    Demux::ParseStatus status;
    bool opened;
};

TEST(SampleTimeIndex, TimesArePositionsConvertedNotSpansMultiplied) {
    Track t;
    t.stts = {{20, 3003}};
    Timed x(t, 90000, {5000, 0}, 20);
    ASSERT_TRUE(x.opened);
    // 3003 ticks are 333,666.67 units: durations alternate so that they add up exactly.
    EXPECT_EQ(x.index.SampleDuration(0), 333666);
    EXPECT_EQ(x.index.SampleDuration(1), 333667);
    // Sample 3 starts at tick 9009, exactly 1001000 units. Multiplying a rounded duration would
    // drift: 10 * 333666 is 3336660, six units before the expected start of sample 10.
    EXPECT_EQ(x.index.SampleTime(3), 1001000 + 5000);
    EXPECT_EQ(x.index.SampleTime(10), 3336666 + 5000);
    EXPECT_EQ(x.index.SampleTime(9) + x.index.SampleDuration(9), x.index.SampleTime(10));
    EXPECT_EQ(x.index.SampleForTime(5000 + 3336666), 10);
    EXPECT_EQ(x.index.SampleForTime(5000 + 3336665), 9);
    EXPECT_EQ(x.index.EndTime(), 5000 + 6673333);
    // Before the start offset and after the last sample.
    EXPECT_EQ(x.index.SampleForTime(4999), 0);
    // The end is exclusive. The answer 0 is also that of sample 0, so a caller has to compare with
    // EndTime to tell the two apart.
    EXPECT_EQ(x.index.SampleForTime(5000 + 6673333), 0);
    EXPECT_EQ(x.index.SampleTime(20), 0);
    EXPECT_EQ(x.index.SampleDuration(-1), 0);
}

TEST(SampleTimeIndex, LongPcmTracksDoNotDrift) {
    struct Case {
        LONG rate;
        LONG seconds;
    };
    for (const Case& c : {Case{44100, 60}, Case{48000, 60}, Case{22050, 3600}, Case{8000, 7}}) {
        Track t;
        const DWORD frames = static_cast<DWORD>(c.rate) * static_cast<DWORD>(c.seconds);
        // One tick per frame, as PCM is stored.
        t.stts = {{frames / 2, 1}, {frames - frames / 2, 1}};
        Timed x(t, c.rate, {}, static_cast<LONG>(frames));
        ASSERT_TRUE(x.opened) << c.rate;
        const LONGLONG second = 10000000;
        EXPECT_EQ(x.index.EndTime(), c.seconds * second) << c.rate;
        const LONG half = static_cast<LONG>(frames / 2);
        EXPECT_EQ(x.index.SampleTime(half), c.seconds * second / 2) << c.rate;
        EXPECT_EQ(x.index.SampleForTime(c.seconds * second / 2), half) << c.rate;
        EXPECT_EQ(x.index.SampleForTime(c.seconds * second / 2 - 1), half - 1) << c.rate;
        const LONG last = static_cast<LONG>(frames) - 1;
        EXPECT_EQ(x.index.SampleTime(last) + x.index.SampleDuration(last), c.seconds * second)
            << c.rate;
    }
}

TEST(SampleTimeIndex, DeltaThatConvertsBelowOneUnit) {
    Track t;
    t.stts = {{3, 1}, {2, 40}};
    // 20 MHz: a tick is half a unit; ticks 0, 1, 2, 3, 43 are at 0, 0, 1, 1, 21.
    Timed x(t, 20000000, {}, 5);
    ASSERT_TRUE(x.opened);
    EXPECT_EQ(x.index.SampleTime(2), 1);
    EXPECT_EQ(x.index.SampleTime(4), 21);
    EXPECT_EQ(x.index.SampleDuration(0), 0);
    EXPECT_EQ(x.index.SampleDuration(1), 1);
    EXPECT_EQ(x.index.SampleDuration(3), 20);
    // Of two samples that start at one time, the later in ticks plays.
    EXPECT_EQ(x.index.SampleForTime(0), 1);
    EXPECT_EQ(x.index.SampleForTime(1), 3);
    EXPECT_EQ(x.index.SampleForTime(20), 3);
    // Asking for times first must not change what sample lookups answer afterwards.
    EXPECT_EQ(x.index.SampleTime(4), 21);
}

// B-frames as ffmpeg stores them: positive offsets and an edit that skips the delay.
// Decoding order I0 P3 B1 B2 P5 B4, one frame is 10 units.
TEST(SampleTimeIndex, SearchesByPresentationTime) {
    Track t;
    t.stts = {{6, 10}};
    // Decoding times 0, 10, 20, 30, 40, 50 plus these offsets are 10, 40, 20, 30, 60, 50; the
    // media start of 10 is then taken off each. At this timescale a tick is one unit.
    t.ctts = movie_image::Runs{{1, 10}, {1, 30}, {2, 0}, {1, 20}, {1, 0}};
    Timed x(t, 10000000, {0, 10}, 6);
    ASSERT_TRUE(x.opened);
    const LONGLONG expected[] = {0, 30, 10, 20, 50, 40};
    for (LONG i = 0; i < 6; ++i) EXPECT_EQ(x.index.SampleTime(i), expected[i]) << i;
    EXPECT_EQ(x.index.EndTime(), 60);
    struct Case {
        LONGLONG time;
        LONG playing;
        // Highest decoding index that has started by the time, whichever sample is playing. At 35
        // sample 1 plays, but samples 2 and 3 started at 10 and 20, so this is 3. At the end, 60,
        // it stays 5 while playing falls to 0.
        LONG lastBy;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{9, 0, 0}, Case{15, 2, 2}, Case{25, 3, 3},
                          Case{35, 1, 3}, Case{45, 5, 5}, Case{55, 4, 5}, Case{60, 0, 5}}) {
        EXPECT_EQ(x.index.SampleForTime(c.time), c.playing) << c.time;
        EXPECT_EQ(x.index.LastSampleBy(c.time), c.lastBy) << c.time;
    }
}

TEST(SampleTimeIndex, MediaStartSkipsPrimingAndStartOffsetDelays) {
    Track t;
    t.stts = {{10, 1024}};
    Timed x(t, 44100, {20000000, 1024}, 10);
    ASSERT_TRUE(x.opened);
    // The priming frame plays before the track's start; the next one starts it.
    EXPECT_EQ(x.index.SampleTime(0), 20000000 - 232200);
    EXPECT_EQ(x.index.SampleTime(1), 20000000);
    EXPECT_EQ(x.index.SampleForTime(20000000), 1);
    EXPECT_EQ(x.index.SampleForTime(19999999), 0);
    // Before the start offset LastSampleBy answers -1, although sample 0 has an earlier time and
    // SampleForTime answers 0.
    EXPECT_EQ(x.index.LastSampleBy(19999999), -1);
    EXPECT_EQ(x.index.EndTime(), 20000000 + 9 * 1024 * 10000000LL / 44100);
}

TEST(SampleTimeIndex, RejectsTablesThatCannotBeTimed) {
    struct Case {
        Track track;
        LONG timescale;
        Demux::Placement placement;
        const char* reason;
    };
    Track negativeCount;
    negativeCount.stts = {{0x80000000, 1}};
    Track negativeDelta;
    negativeDelta.stts = {{3, 0xFFFFFFFF}};
    Track countPastBox;
    countPastBox.sttsCount = 5;
    Track cttsPastBox;
    cttsPastBox.ctts = movie_image::Runs{{3, 0}};
    // The count claims 2^29 entries of 8 bytes: 2^32 bytes, which cut to 32 bits is 0 and would
    // seem to fit.
    cttsPastBox.cttsCount = 0x20000000;
    Track cttsNegativeCount;
    cttsNegativeCount.ctts = movie_image::Runs{{1, 0}, {0xFFFFFFFE, 0}};
    Track endless;
    // Each run is just under 2^62 ticks and the two together just under 2^63, so the sum still
    // fits in 64 signed bits; at timescale 1 its conversion to units would not.
    endless.stts = {{0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    Track longAtOneHertz;
    longAtOneHertz.stts = {{0x7FFFFFFF, 100}};
    for (const Case& c : {
             Case{Track{}, 0, {}, "mdhd timescale 0 is out of range"},
             Case{Track{}, -5, {}, "mdhd timescale -5 is out of range"},
             Case{negativeCount, 90000, {}, "stts sample count -2147483648 is negative"},
             Case{negativeDelta, 90000, {}, "stts sample delta -1 is negative"},
             Case{countPastBox, 90000, {}, "stts entry count 5 runs past the box"},
             Case{cttsPastBox, 90000, {}, "ctts entry count 536870912 runs past the box"},
             Case{cttsNegativeCount, 90000, {}, "ctts sample count -2 is negative"},
             Case{endless, 1, {}, "stts total ticks is out of range"},
             Case{longAtOneHertz, 1, {}, "stts total ticks 214748364700 is out of range"},
             Case{Track{}, 90000, {-1, 0}, "elst empty edit -1 is out of range"},
             Case{Track{},
                  90000,
                  {1LL << 61, 0},
                  "elst empty edit 2305843009213693952 is out of range"},
             Case{Track{}, 90000, {0, -1}, "elst media time -1 is out of range"},
             Case{Track{},
                  90000,
                  {0, 1LL << 61},
                  "elst media time 2305843009213693952 is out of range"},
         }) {
        Timed x(c.track, c.timescale, c.placement);
        EXPECT_EQ(x.status.Text(), c.reason);
    }
    BoxBuilder b;
    b.Box("stbl");
    MemoryAtomReader reader(b.Bytes());
    Demux::SampleTimeIndex index;
    EXPECT_EQ(index.Open(90000, {}, reader.Root()->Child(0), 1).Text(), "stts is missing");
    Demux::SampleTimeIndex unplaced;
    EXPECT_EQ(unplaced.Open(90000, {}, nullptr, 1).Text(), "stbl is missing");
}

TEST(SampleTimeIndex, BoxesTooShortForTheirCountsReject) {
    for (const bool shortStts : {true, false}) {
        BoxBuilder b;
        b.Box("stbl", [&](BoxBuilder& b) {
            b.FullBox("stts", 0, 0, [&](BoxBuilder& b) {
                // In the first round both boxes are short and the refusal names stts, so stts is
                // checked first. The second round gives stts one whole entry so that the check
                // reaches ctts.
                if (!shortStts) b.U32(1).U32(1).U32(100);
            });
            b.FullBox("ctts", 0, 0);
        });
        MemoryAtomReader reader(b.Bytes());
        const Demux::AtomPtr root = reader.Root();  // outlives the boxes held from it
        Demux::SampleTimeIndex index;
        EXPECT_EQ(
            index.Open(90000, {}, root->Child(0), 1).Text(),
            shortStts ? "stts ends before its entry count" : "ctts ends before its entry count");
    }
}

}  // namespace
