// Delivery while the read workers fetch and decrypt the samples ahead of it: seeks, read
// errors and stops meet the look-ahead in progress, on small samples read a span at a time
// and on large ones read one by one.
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <memory>

#include "support/demux_test_tracks.h"
#include "support/memory_async_reader.h"
#include "support/playback_graph.h"

namespace {

constexpr REFERENCE_TIME kMillisecond = 10000;
constexpr DWORD kDelta = 10;  // ms per sample

struct Shape {
    const char* name;
    int count;
    size_t bytes;
};

const Shape kShapes[] = {
    {"small samples in spans", 600, 4096},  // spans of 1 MiB
    {"large samples", 40, 70 * 1024},
    {"samples read in pieces", 8, 1536 * 1024},  // by several workers each
};

class LookAheadDeliveryTest : public ::testing::TestWithParam<Shape> {
  protected:
    void SetUp() override {
        const Shape& shape = GetParam();
        const TestTrack track = PcmTrack(shape.count, kDelta, shape.bytes);
        const std::vector<BYTE> image = BuildMovieImage({track});
        const std::vector<BYTE> stored = StoreMovie({track});
        // The samples lie back to back after the head; the image behind the magic.
        firstSample_ = static_cast<LONGLONG>(stored.size() - (image.size() / 16 + 1) * 16 +
                                             MovieHead({track}).size());
        reader_ = MemoryAsyncReader::Create(stored);
        graph_ = std::make_unique<PlaybackGraph>(StreamSourceFilter::Create(reader_, u"m.mp4"));
        graph_->SetPassword(kTestPassword);
        ASSERT_EQ(graph_->ConnectInput(), S_OK);
        ASSERT_TRUE(graph_->RenderOutputs());
        ASSERT_EQ(graph_->Seeking(0)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    }
    void TearDown() override {
        if (graph_ != nullptr) (void)graph_->Stop();
        graph_.reset();
        if (reader_ != nullptr) reader_->Release();
    }

    // Where sample i's stored bytes begin.
    LONGLONG StoredOffset(int i) const {
        return firstSample_ + static_cast<LONGLONG>(i) * static_cast<LONGLONG>(GetParam().bytes);
    }
    HRESULT SeekTo(REFERENCE_TIME start) {
        return graph_->Seeking(0)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning);
    }
    // The samples of the last run are samples from..count-1 in order, whole, except `missing`.
    void ExpectSamplesFrom(int from, int missing = -1) {
        const std::vector<SinkEvent> samples = graph_->Sink(0)->Samples();
        int next = from;
        for (const SinkEvent& s : samples) {
            if (next == missing) ++next;
            ASSERT_LT(next, GetParam().count);
            ASSERT_EQ(s.bytes, NumberedSample(static_cast<size_t>(next), GetParam().bytes))
                << "sample " << next;
            ++next;
        }
        if (next == missing) ++next;
        EXPECT_EQ(next, GetParam().count);
    }

    MemoryAsyncReader* reader_ = nullptr;
    std::unique_ptr<PlaybackGraph> graph_;
    LONGLONG firstSample_ = 0;
};

// Seeks that arrive while the workers hold samples read ahead for the old position: the
// new run starts at the seek point's sample and every sample is its own, none from the
// run before.
TEST_P(LookAheadDeliveryTest, ASeekDuringTheLookAheadDeliversTheSamplesOfTheNewPosition) {
    graph_->Sink(0)->SetDelay(1);  // keeps the look-ahead full when the seeks come
    ASSERT_EQ(graph_->Run(), S_OK);
    const int count = GetParam().count;
    for (int target : {count / 2, count / 4, count - 3}) {
        SCOPED_TRACE(target);
        graph_->ClearSinkEvents();
        ASSERT_EQ(SeekTo(target * kDelta * kMillisecond), S_OK);
        ASSERT_TRUE(graph_->WaitForEndOfStream());
        ExpectSamplesFrom(target);
    }
}

// A read error on a range read ahead reaches delivery as it would without reading ahead:
// the sample it hits is left out, and every other sample, its neighbours in the same span
// included, arrives whole.
TEST_P(LookAheadDeliveryTest, AReadErrorAheadLeavesOutOnlyTheSampleItHits) {
    const int hit = GetParam().count / 3;
    const LONGLONG middle = StoredOffset(hit) + static_cast<LONGLONG>(GetParam().bytes) / 2;
    reader_->FailReadsOver(middle, middle + 1, HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_TRUE(graph_->WaitForEndOfStream());
    ExpectSamplesFrom(0, hit);
}

// Stopping while the delivery thread and the workers are inside reads waits for those
// reads only; a new run afterwards delivers everything.
TEST_P(LookAheadDeliveryTest, StopWhileWorkersReadEndsOnceTheirReadsReturn) {
    reader_->HoldReadsFrom(StoredOffset(GetParam().count / 2));
    ASSERT_EQ(graph_->Run(), S_OK);
    reader_->WaitForHeldReads(1);
    auto stopped = std::async(std::launch::async, [&] { return graph_->Stop(); });
    reader_->ReleaseReads();
    ASSERT_EQ(stopped.get(), S_OK);

    graph_->ClearSinkEvents();
    ASSERT_EQ(SeekTo(0), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_TRUE(graph_->WaitForEndOfStream());
    ExpectSamplesFrom(0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LookAheadDeliveryTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = std::isalnum(c) ? c : '_';
                             return name;
                         });

}  // namespace
