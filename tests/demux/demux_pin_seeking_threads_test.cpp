// Seeks from another thread while every output pin delivers, and against state changes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "support/demux_test_tracks.h"
#include "support/playback_graph.h"

namespace {

constexpr REFERENCE_TIME kMillisecond = 10000;

// A run that is not cut short by a flush ends with end of stream: after each new segment
// come samples and then either end of stream or the flush of the next seek. A run that is
// being cancelled may still announce its segment while the flush is on; the renderer
// discards everything else in that time.
void ExpectWellFormedRuns(const std::vector<SinkEvent>& events) {
    // inRun holds from a new segment to its end of stream or to the next flush; flushing holds
    // between the two flush events. Samples and end of stream are valid only inside a run and
    // outside a flush.
    bool inRun = false;
    bool flushing = false;
    for (const SinkEvent& e : events) {
        switch (e.kind) {
            case SinkEvent::kNewSegment:
                // A segment announced during a flush does not open a run, so the real one that
                // follows the flush is not mistaken for a second segment in the same run.
                if (flushing) break;
                EXPECT_FALSE(inRun);
                inRun = true;
                break;
            case SinkEvent::kSample:
                EXPECT_TRUE(inRun && !flushing);
                break;
            case SinkEvent::kEndOfStream:
                EXPECT_TRUE(inRun && !flushing);
                inRun = false;
                break;
            case SinkEvent::kBeginFlush:
                flushing = true;
                // A flush may cut a run short, so no end of stream is demanded for it; the last
                // event of all must still be one.
                inRun = false;
                break;
            case SinkEvent::kEndFlush:
                flushing = false;
                break;
        }
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, SinkEvent::kEndOfStream);
}

class SeekStormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first two tracks last 4800 ms, the third 4000 ms. Seeks below 4800 ms can thus land
        // past the third track's end, where its pin has a segment and an end of stream but no
        // samples.
        graph = std::make_unique<PlaybackGraph>(
            StoreMovie({RunLengthTrack(120, 40, 10), PcmTrack(160, 30), AvcTrack(100, 40, 5)}));
        graph->SetPassword(kTestPassword);
        ASSERT_EQ(graph->ConnectInput(), S_OK);
        ASSERT_TRUE(graph->RenderOutputs());
        // Gives pin 0 the seeking role, without which its seeks might be ignored.
        ASSERT_EQ(graph->Seeking(0)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    }
    HRESULT SeekTo(REFERENCE_TIME start) {
        return graph->Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning);
    }

    std::unique_ptr<PlaybackGraph> graph;
};

TEST_F(SeekStormTest, EveryRunEndsWithEndOfStreamOnEveryPin) {
    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_TRUE(graph->WaitForEndOfStream());
    // The fixed seed repeats the same targets in each test run; the thread timing still varies.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        graph->ClearSinkEvents();
        const REFERENCE_TIME first = static_cast<REFERENCE_TIME>(random() % 4800) * kMillisecond;
        const REFERENCE_TIME second = static_cast<REFERENCE_TIME>(random() % 4800) * kMillisecond;
        const unsigned pause = random() % 3;
        std::thread seeker([&] {
            EXPECT_EQ(SeekTo(first), S_OK);
            // Waits of 0, 300 or 600 µs let the second seek meet the first one's run at different
            // stages.
            std::this_thread::sleep_for(std::chrono::microseconds(300 * pause));
            EXPECT_EQ(SeekTo(second), S_OK);
        });
        // Joined before the wait, so that the end of stream waited for belongs to the second seek.
        seeker.join();
        ASSERT_TRUE(graph->WaitForEndOfStream()) << "round " << round;
        for (int pin = 0; pin < 3; ++pin) {
            SCOPED_TRACE(pin);
            ExpectWellFormedRuns(graph->Sink(pin)->Events());
        }
    }
    ASSERT_EQ(graph->Stop(), S_OK);
}

TEST_F(SeekStormTest, SeeksRacingStateChangesNeitherDeadlockNorLeaveThreadsBehind) {
    std::atomic<bool> done{false};
    std::thread seeker([&] {
        std::mt19937 random(11);
        while (!done) {
            (void)SeekTo(static_cast<REFERENCE_TIME>(random() % 4800) * kMillisecond);
        }
    });
    for (int round = 0; round < 100; ++round) {
        graph->ClearSinkEvents();
        ASSERT_EQ(graph->Pause(), S_OK);
        // Odd rounds go straight from paused to stopped, so both ways down are raced.
        if (round % 2 == 0) {
            ASSERT_EQ(graph->Run(), S_OK);
        }
        ASSERT_EQ(graph->Stop(), S_OK);
    }
    // Has to be set before the join, since the seeker loops until it sees the flag.
    done = true;
    seeker.join();
    graph->ClearSinkEvents();
    // With the seeker gone, a plain run from 0 shows that the races left the graph usable.
    ASSERT_EQ(SeekTo(0), S_OK);
    ASSERT_EQ(graph->Pause(), S_OK);
    ASSERT_TRUE(graph->WaitForEndOfStream());
    for (int pin = 0; pin < 3; ++pin) ExpectWellFormedRuns(graph->Sink(pin)->Events());
}

}  // namespace
