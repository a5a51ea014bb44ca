// Time stamp correction of an input pin, sample by sample.
#include <gtest/gtest.h>

#include <vector>

#include "mux/buffered_media_sample.h"
#include "mux/timestamp_correction.h"

namespace {

// A received sample: its data length and the times it came with (none when both are -1,
// start only when stop is -1).
struct In {
    LONG length;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
};
struct Out {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool operator==(const Out&) const = default;
};

std::vector<Out> Correct(StreamKind kind, const std::vector<In>& samples) {
    TimestampCorrection correction;
    correction.Reset();
    std::vector<Out> out;
    for (const In& in : samples) {
        CBufferedMediaSample* sample = CBufferedMediaSample::WithBuffer(4096);
        sample->SetActualDataLength(in.length);
        SampleTimes times;
        if (in.start >= 0) {
            times.start = in.start;
            times.stop = in.stop >= 0 ? in.stop : in.start + 1;
            times.result = in.stop >= 0 ? S_OK : VFW_S_NO_STOP_TIME;
            sample->SetTime(&times.start, &times.stop);
        }
        correction.Apply(sample, times, kind);
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        EXPECT_EQ(start, times.start);
        EXPECT_EQ(stop, times.stop);
        out.push_back({times.start, times.stop});
        sample->Release();
    }
    return out;
}

TEST(TimestampCorrection, AudioWithoutStopTimesLastsInProportionToItsLength) {
    // The first sample measures 1000 bytes = 10 ms; later ones without stop times get
    // durations from their lengths, and one without any time follows the previous one.
    const auto out =
        Correct(StreamKind::Audio,
                {{1000, 0, 100000}, {500, 100000, -1}, {2000, -1, -1}, {1000, 350000, 350001}});
    EXPECT_EQ(
        out, (std::vector<Out>{{0, 100000}, {100000, 150000}, {150000, 350000}, {350000, 450000}}));
}

TEST(TimestampCorrection, AudioRemeasuresOnEverySampleWithADuration) {
    const auto out =
        Correct(StreamKind::Audio, {{1000, 0, 100000}, {1000, 100000, 300000}, {500, 300000, -1}});
    EXPECT_EQ(out.back(), (Out{300000, 400000}));
}

TEST(TimestampCorrection, VideoIsLaidEndToEndWithTheFirstKnownDuration) {
    // 40 ms frames; a frame's own duration is kept, while a gap and a frame without times
    // close up behind the previous frame.
    const auto out =
        Correct(StreamKind::Video,
                {{10, 0, 400000}, {10, 400000, 900000}, {10, 2000000, -1}, {10, -1, -1}});
    EXPECT_EQ(out, (std::vector<Out>{
                       {0, 400000}, {400000, 900000}, {900000, 1300000}, {1300000, 1700000}}));
}

TEST(TimestampCorrection, DurationIsLearntFromStartsWhenNoSampleHasOne) {
    const auto out = Correct(StreamKind::Other, {{10, 0, -1}, {10, 333333, -1}, {10, 666666, -1}});
    // The first has nothing to learn from; the second measures the step from the first.
    EXPECT_EQ(out, (std::vector<Out>{{0, 0}, {333333, 666666}, {666666, 999999}}));
}

}  // namespace
