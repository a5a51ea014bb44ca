#include <gtest/gtest.h>

#include "demux/sample_time_index.h"
#include "stbl_fixture.h"

namespace {

using movie_image::Track;

struct Timed {
    explicit Timed(const Track& t, LONG timescale = 90000, LONGLONG startOffset = 0,
                   LONG samples = 3)
        : f(t) {
        opened = index.Open(timescale, startOffset, f.Stbl(), samples);
    }
    StblFixture f;
    Demux::SampleTimeIndex index;
    bool opened;
};

TEST(SampleTimeIndex, ConvertsDeltasAndAddsTheStartOffset) {
    Track t;
    t.stts = {{20, 3003}};
    Timed x(t, 90000, 5000, 20);
    ASSERT_TRUE(x.opened);
    EXPECT_EQ(x.index.SampleDuration(0), 333666);
    EXPECT_EQ(x.index.SampleTime(10), 3336660 + 5000);
    EXPECT_EQ(x.index.SampleTime(3), 1000998 + 5000);
    EXPECT_EQ(x.index.SampleForTime(5000 + 3336660), 10);
    EXPECT_EQ(x.index.SampleForTime(5000 + 3336659), 9);
    EXPECT_EQ(x.index.EndTime(), 5000 + 20 * 333666);
    // Before the start offset and after the last sample.
    EXPECT_EQ(x.index.SampleForTime(4999), 0);
    EXPECT_EQ(x.index.SampleForTime(5000 + 20 * 333666), 0);
    EXPECT_EQ(x.index.SampleTime(20), 0);
    EXPECT_EQ(x.index.SampleDuration(-1), 0);
}

TEST(SampleTimeIndex, DeltaThatConvertsToZero) {
    Track t;
    t.stts = {{3, 1}, {2, 40}};
    // 20 MHz: a delta of 1 is 0.5 (100 ns), truncated to 0.
    Timed x(t, 20000000, 0, 5);
    ASSERT_TRUE(x.opened);
    EXPECT_EQ(x.index.SampleDuration(1), 0);
    EXPECT_EQ(x.index.SampleTime(3), 0);
    EXPECT_EQ(x.index.SampleTime(4), 20);
    // The time search counts each such sample as lasting 1.
    EXPECT_EQ(x.index.SampleForTime(1), 1);
    EXPECT_EQ(x.index.SampleForTime(3), 3);
    // Asking for times first must not change what sample lookups answer afterwards.
    EXPECT_EQ(x.index.SampleTime(4), 20);
}

TEST(SampleTimeIndex, CompositionOffsetsMoveTimesAndTheSearch) {
    Track t;
    t.stts = {{2, 10}, {2, 20}};
    t.ctts = movie_image::Runs{{1, 20}, {3, 0}};
    Timed x(t, 10000000, 0, 4);
    ASSERT_TRUE(x.opened);
    EXPECT_EQ(x.index.SampleTime(0), 20);
    EXPECT_EQ(x.index.SampleTime(1), 10);
    EXPECT_EQ(x.index.SampleTime(3), 40);
    // The first run ends at 20, moved by the offset of sample 2 (0): time 25 is in the second.
    EXPECT_EQ(x.index.SampleForTime(25), 2);
    EXPECT_EQ(x.index.SampleForTime(15), 1);
}

TEST(SampleTimeIndex, RejectsTablesThatCannotBeTimed) {
    struct Case {
        const char* name;
        Track track;
        LONG timescale;
    };
    Track negativeCount;
    negativeCount.stts = {{0x80000000, 1}};
    Track negativeDelta;
    negativeDelta.stts = {{3, 0xFFFFFFFF}};
    Track countPastBox;
    countPastBox.sttsCount = 5;
    Track cttsPastBox;
    cttsPastBox.ctts = movie_image::Runs{{3, 0}};
    cttsPastBox.cttsCount = 0x20000000;
    Track endless;
    endless.stts = {{0x7FFFFFFF, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}};
    for (const Case& c :
         {Case{"zero timescale", Track{}, 0}, Case{"negative timescale", Track{}, -5},
          Case{"negative count", negativeCount, 90000},
          Case{"negative delta", negativeDelta, 90000},
          Case{"stts count past the box", countPastBox, 90000},
          Case{"ctts count past the box", cttsPastBox, 90000},
          Case{"time overflows", endless, 1}}) {
        Timed x(c.track, c.timescale);
        EXPECT_FALSE(x.opened) << c.name;
    }
    BoxBuilder b;
    b.Box("stbl");
    MemoryAtomReader reader(b.Bytes());
    Demux::SampleTimeIndex index;
    EXPECT_FALSE(index.Open(90000, 0, reader.Root()->Child(0), 1));
}

}  // namespace
