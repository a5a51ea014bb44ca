// Stream control of an input pin: when samples are discarded and which events go out.
#include <gtest/gtest.h>

#include "mux/buffered_media_sample.h"
#include "mux/stream_control.h"
#include "platform/evcode.h"

namespace {

// Runs one sample with the given times through Check. The decision is a value, so it outlives the
// sample.
StreamControl::Decision CheckSample(StreamControl& control, REFERENCE_TIME start,
                                    REFERENCE_TIME stop) {
    CBufferedMediaSample* sample = CBufferedMediaSample::WithBuffer(16);
    sample->SetTime(&start, &stop);
    const StreamControl::Decision decision = control.Check(sample);
    sample->Release();
    return decision;
}

TEST(StreamControl, StartAtDiscardsUntilASampleEndsAfterItAndReportsOnce) {
    StreamControl control;
    const REFERENCE_TIME start = 1000000;
    control.StartAt(&start, 7, false);
    AM_STREAM_INFO info = {};
    control.GetInfo(&info);
    // Setting a start time begins the discarding at once, before any sample has arrived.
    EXPECT_EQ(info.dwFlags, AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_DISCARDING);
    EXPECT_EQ(info.dwStartCookie, 7u);

    EXPECT_TRUE(CheckSample(control, 0, 1000000).discard);  // ends exactly at the start
    const auto straddling = CheckSample(control, 900000, 1100000);
    EXPECT_FALSE(straddling.discard);
    EXPECT_EQ(straddling.event, EC_STREAM_CONTROL_STARTED);
    EXPECT_EQ(straddling.cookie, 7u);
    // The sample covers the start, so it is kept but is to be cut: of 900000 to 1100000, the first
    // 100000 units lie before 1000000.
    EXPECT_TRUE(straddling.trim);
    EXPECT_EQ(straddling.trimTo, start);

    const auto later = CheckSample(control, 1100000, 1200000);
    EXPECT_FALSE(later.discard);
    EXPECT_EQ(later.event, 0);
    // Once reported, the start is used up, and its flags and cookie are gone.
    control.GetInfo(&info);
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(info.dwStartCookie, 0u);
}

TEST(StreamControl, StopAtDiscardsFromTheFirstSampleAtOrAfterItAndReportsOnce) {
    StreamControl control;
    const REFERENCE_TIME stop = 500;
    control.StopAt(&stop, TRUE, 9);
    AM_STREAM_INFO info = {};
    control.GetInfo(&info);
    EXPECT_EQ(info.dwFlags, AM_STREAM_INFO_STOP_DEFINED | AM_STREAM_INFO_STOP_SEND_EXTRA);

    // Only the start of a sample counts against the stop time: 400 is before 500, so the sample is
    // kept whole although it ends at 600.
    EXPECT_FALSE(CheckSample(control, 400, 600).discard);
    const auto at = CheckSample(control, 500, 600);
    EXPECT_TRUE(at.discard);
    EXPECT_EQ(at.event, EC_STREAM_CONTROL_STOPPED);
    EXPECT_EQ(at.cookie, 9u);
    const auto after = CheckSample(control, 600, 700);
    EXPECT_TRUE(after.discard);
    // Discarding goes on, but the event is not repeated.
    EXPECT_EQ(after.event, 0);
}

TEST(StreamControl, NullAndMaxTimesStartStopAndCancel) {
    StreamControl control;
    control.StopAt(nullptr, FALSE, 0);  // stop now
    EXPECT_TRUE(CheckSample(control, 0, 1).discard);
    control.StartAt(nullptr, 0, true);  // start now
    EXPECT_FALSE(CheckSample(control, 1, 2).discard);

    const REFERENCE_TIME start = 100;
    const REFERENCE_TIME stop = 50;
    control.StartAt(&start, 1, false);
    control.StartAt(&MAX_TIME, 0, false);  // cancelled while stopped: still discarding
    // The cancelled start was 100, so this sample would have passed had it still been pending.
    EXPECT_TRUE(CheckSample(control, 200, 300).discard);

    control.StopAt(&stop, FALSE, 0);
    control.StartAt(&MAX_TIME, 0, true);  // active with a stop pending: discarding ends
    // The sample ends at 20, before the pending stop at 50.
    EXPECT_FALSE(CheckSample(control, 10, 20).discard);
    control.StopAt(&MAX_TIME, FALSE, 0);  // the pending stop is cancelled
    // With the stop at 50 still pending, a sample starting at 60 would be discarded.
    EXPECT_FALSE(CheckSample(control, 60, 70).discard);
}

}  // namespace
