// The writing filter with its worker thread: queues that hold streams back, the lagging
// input served first, the same file as without the thread, and write failures reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/dialog_terminal.h"
#include "platform/evcode.h"
#include "support/box_tree.h"
#include "support/muxer_graph.h"

namespace {

constexpr char16_t kPassword[] = u"worker";
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms
constexpr LONG kFrameBytes = 32 * 16 * 2;
constexpr LONG kAudioBytes = 7680;  // 40 ms of 48 kHz 16-bit stereo

// Pushes frames (from the `first`) from a thread of its own and counts the deliveries that
// returned.
class Streamer {
  public:
    Streamer(TestSourcePin* pin, LONG bytes, int count, REFERENCE_TIME step, int first = 0)
        : thread_([=, this] {
              for (int i = first; i < first + count; ++i) {
                  if (Push(pin, bytes, i * step, (i + 1) * step, static_cast<BYTE>(i)) != S_OK)
                      break;
                  ++delivered;
              }
              if (endOfStream) pin->DeliverEndOfStream();
              done = true;
          }) {}
    ~Streamer() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits until the count stops moving for a while: the streaming thread is held back.
    // With `waiting` (the muxer's count of held-back producers), also until one is held.
    int Settled(const std::atomic<LONG>* waiting = nullptr) {
        while (delivered.load() == 0 && !done)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int last = -1;
        while ((last != delivered.load() || (waiting != nullptr && waiting->load() == 0)) &&
               !done) {
            last = delivered.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return delivered.load();
    }

    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    std::atomic<bool> endOfStream{false};

  private:
    std::thread thread_;
};

class WorkerMuxer : public ::testing::Test {
  protected:
    void SetUp() override { SetDialogTerminal("/nonexistent/tty"); }
    void TearDown() override { SetDialogTerminal(nullptr); }
    void Prepare(MuxerGraph& g) {
        ASSERT_EQ(g.ConnectOutput(), S_OK);
        ASSERT_EQ(g.SetPassword(kPassword), S_OK);
    }
};

// The queue is bounded in pictures and in bytes, and while checkpoints are on also in media
// time: up to the interval past where the track's media not covered by a checkpoint begins,
// so that a kill never loses more than the interval of what the filter received.
TEST_F(WorkerMuxer, FullQueueHoldsTheStreamBackUntilStop) {
    struct Case {
        REFERENCE_TIME interval;
        LONG pictureBytes;
        int least;  // of the 40-ms pictures delivered before the stream is held back
        int most;
    };
    // Two are given before the worker turns to the lagging input.
    const Case cases[] = {
        {0, kFrameBytes, 101, 102},          // 100 queued
        {100000000, kFrameBytes, 101, 102},  // 10 s: the count binds first
        // 0.15 s (the interval less its slack) past the second picture's start: a
        // checkpoint before it keeps the first
        {2000000, kFrameBytes, 4, 4},
        {0, 1024 * 1024, 5, 6},  // four 1-MiB pictures fill the queue's 4 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << ", " << c.pictureBytes);
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetCheckpointInterval(c.interval), S_OK);
        TestSourcePin* video =
            graph.AddSource(Yuy2VideoType(), std::max<LONG>(c.pictureBytes, 1 << 16));
        TestSourcePin* audio = graph.AddSource(PcmAudioType());  // never delivers: it lags
        ASSERT_NE(audio, nullptr);
        Prepare(graph);
        ASSERT_EQ(graph.Run(), S_OK);
        Streamer streamer(video, c.pictureBytes, 150, kFrame);
        const int held = streamer.Settled(graph.muxer->WaitingProducers());
        EXPECT_FALSE(streamer.done);
        EXPECT_LE(held, c.most);
        EXPECT_GE(held, c.least);

        EXPECT_EQ(graph.Stop(), S_OK);  // lets the waiting delivery go; later ones are dropped
        streamer.Join();
        // What was queued is in the file; the delivery that was waiting is not.
        const DWORD written = TrackSampleCount(graph.Image(kPassword), 0);
        EXPECT_GE(written + 1, static_cast<DWORD>(held));
        EXPECT_LE(written, static_cast<DWORD>(held + 1));
    }
}

// A checkpoint is written behind while the recording goes on, and counts as kept only once
// its write is done. The first checkpoint is in the stream, the later ones are held there:
// the queue then takes pictures up to what a kill may lose, less the 0.1-s slack, past the
// first checkpoint, and one more if it ran empty meanwhile.
// - A live source at a 1-s interval: checkpoints every ten 40-ms pictures, and the queue stops
//   0.9 s past the first: a kill would lose 0.92 s at most. (Were the second counted when
//   made, the queue would run on to 0.9 s past what the second covers, and more.)
// - A replayable one may lose four intervals: checkpoints every 22 pictures, and the queue
//   stops 3.9 s past the first: 3.92 s at most.
TEST_F(WorkerMuxer, CheckpointStillBeingWrittenHoldsTheStreamBackToWhatAKillMayLose) {
    struct Case {
        BOOL replayable;
        int batches;  // of 16 pictures given before the writes are held: the first checkpoint's
        int least;    // pictures taken before the stream is held back
        int most;
    };
    const Case cases[] = {{FALSE, 1, 32, 33}, {TRUE, 2, 118, 119}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replayable ? "replayable" : "live");
        constexpr int kPictures = 200;
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetCheckpointInterval(10000000), S_OK);
        ASSERT_EQ(graph.muxer->SetReplayableSource(c.replayable), S_OK);
        TestSourcePin* video = graph.AddSource(Yuy2VideoType());
        ASSERT_NE(video, nullptr);
        Prepare(graph);
        ASSERT_EQ(graph.Run(), S_OK);
        // The worker takes each batch in one wake (its queue wakes it for 16) and writes the
        // first checkpoint, the stream's first bytes after the magic.
        constexpr int kBatch = 16;
        for (int b = 0; b < c.batches; ++b) {
            Streamer batch(video, kFrameBytes, kBatch, kFrame, b * kBatch);
            EXPECT_EQ(batch.Settled(), kBatch);
        }
        const int first = c.batches * kBatch;
        for (int i = 0; i < 500 && graph.stream->Snapshot().size() <= 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(graph.stream->Snapshot().size(), 4u);
        graph.stream->HoldWrites();
        Streamer streamer(video, kFrameBytes, kPictures - first, kFrame, first);
        const int held = first + streamer.Settled(graph.muxer->WaitingProducers());
        EXPECT_GE(held, c.least);
        EXPECT_LE(held, c.most);
        EXPECT_FALSE(streamer.done);

        graph.stream->ReleaseWrites();
        streamer.endOfStream = true;
        streamer.Join();
        EXPECT_EQ(streamer.delivered.load(), kPictures - first);
        EXPECT_EQ(graph.Stop(), S_OK);
        EXPECT_EQ(TrackSampleCount(graph.Image(kPassword), 0), static_cast<DWORD>(kPictures));
    }
}

TEST_F(WorkerMuxer, LaggingInputIsServedFirstAndLetsTheOtherRunOnlyAWindowAhead) {
    MuxerGraph graph;
    TestSourcePin* video = graph.AddSource(Yuy2VideoType());
    TestSourcePin* audio = graph.AddSource(PcmAudioType());
    Prepare(graph);
    ASSERT_EQ(graph.Run(), S_OK);
    Streamer ahead(video, kFrameBytes, 200, kFrame);  // 8 s of video, as fast as it can
    ahead.endOfStream = true;
    const int before = ahead.Settled();

    // One second of audio lets the video go on to about a second plus the window,
    // plus what its queue holds, but not to its end.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(Push(audio, kAudioBytes, i * kFrame, (i + 1) * kFrame), S_OK);
    const int afterOneSecond = ahead.Settled();
    EXPECT_GT(afterOneSecond, before);
    EXPECT_LT(afterOneSecond, 200);
    EXPECT_LE(afterOneSecond, 25 + 6 + 100 + 2);

    // Once the audio ends, nothing holds the video back.
    ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
    ahead.Join();
    EXPECT_EQ(ahead.delivered.load(), 200);
    EXPECT_EQ(graph.sink->EndOfStreamCount(), 1);
    EXPECT_EQ(graph.Stop(), S_OK);
    const std::vector<BYTE> image = graph.Image(kPassword);
    EXPECT_EQ(TrackSampleCount(image, 0), 200u);
}

// The same deliveries with and without the worker thread give the same tracks.
TEST_F(WorkerMuxer, RecordingWithAndWithoutTheWorkerGivesTheSameTracks) {
    std::vector<BYTE> images[2];
    for (int worker = 0; worker < 2; ++worker) {
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetUseWorkerThread(worker), S_OK);
        TestSourcePin* video = graph.AddSource(Yuy2VideoType());
        TestSourcePin* audio = graph.AddSource(PcmAudioType());
        Prepare(graph);
        ASSERT_EQ(graph.Run(), S_OK);
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(Push(video, kFrameBytes, i * kFrame, (i + 1) * kFrame, static_cast<BYTE>(i)),
                      S_OK);
            ASSERT_EQ(Push(audio, kAudioBytes, i * kFrame, (i + 1) * kFrame, static_cast<BYTE>(i)),
                      S_OK);
        }
        ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(graph.Stop(), S_OK);
        images[worker] = graph.Image(kPassword);
        ASSERT_EQ(TrackCount(images[worker]), 2u);
    }
    for (size_t track = 0; track < 2; ++track) {
        for (const char* table : {"stsd", "stts", "stss", "stsc", "stsz"}) {
            EXPECT_EQ(TrackTableBytes(images[0], track, table),
                      TrackTableBytes(images[1], track, table))
                << "track " << track << " " << table;
        }
    }
    EXPECT_EQ(TrackSampleCount(images[0], 0), 50u);
    EXPECT_EQ(images[0].size(), images[1].size());

    // The reader core opens both the same way, with the bytes that were sent.
    const std::vector<OpenedTrack> opened = OpenInReaderCore(images[0]);
    EXPECT_EQ(opened, OpenInReaderCore(images[1]));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].name, "Video 1");
    EXPECT_EQ(opened[1].name, "Audio 2");
    EXPECT_EQ(opened[0].samples, 50);
    std::vector<BYTE> sent;
    for (int i = 0; i < 50; ++i) {
        for (LONG b = 0; b < kFrameBytes; ++b) sent.push_back(static_cast<BYTE>(b + i));
    }
    EXPECT_EQ(opened[0].data, sent);
    EXPECT_EQ(opened[1].data.size(), static_cast<size_t>(50 * kAudioBytes));
}

// The order in which the worker hands samples to the tracks decides the chunks, and the
// chunks decide the file. Whichever stream's thread runs first or is held back, and even
// one thread delivering both, the same streams give the same file.
TEST_F(WorkerMuxer, SameStreamsGiveTheSameFileWhateverTheDeliveryTiming) {
    constexpr int kCount = 50;
    // Big frames: the first video chunk closes after a few frames and shortens every later
    // chunk, so the audio chunks depend on when that happens.
    constexpr LONG kWidth = 320;
    constexpr LONG kHeight = 240;
    constexpr LONG kBigFrame = kWidth * kHeight * 2;
    enum class Order { VideoFirst, AudioFirst, Together, OneThread };
    const Order orders[] = {Order::VideoFirst, Order::AudioFirst, Order::Together,
                            Order::OneThread};
    std::vector<std::vector<BYTE>> images;
    for (Order order : orders) {
        SCOPED_TRACE(static_cast<int>(order));
        MuxerGraph graph;
        TestSourcePin* video = graph.AddSource(Yuy2VideoType(kWidth, kHeight), kBigFrame);
        TestSourcePin* audio = graph.AddSource(PcmAudioType());
        Prepare(graph);
        ASSERT_EQ(graph.Run(), S_OK);
        if (order == Order::OneThread) {
            for (int i = 0; i < kCount; ++i) {
                ASSERT_EQ(
                    Push(video, kBigFrame, i * kFrame, (i + 1) * kFrame, static_cast<BYTE>(i)),
                    S_OK);
                ASSERT_EQ(
                    Push(audio, kAudioBytes, i * kFrame, (i + 1) * kFrame, static_cast<BYTE>(i)),
                    S_OK);
            }
            ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
            ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
        } else {
            std::unique_ptr<Streamer> first;
            std::unique_ptr<Streamer> second;
            const bool videoFirst = order != Order::AudioFirst;
            first = std::make_unique<Streamer>(
                videoFirst ? video : audio, videoFirst ? kBigFrame : kAudioBytes, kCount, kFrame);
            first->endOfStream = true;
            if (order != Order::Together) (void)first->Settled();  // held back by the muxer
            second = std::make_unique<Streamer>(
                videoFirst ? audio : video, videoFirst ? kAudioBytes : kBigFrame, kCount, kFrame);
            second->endOfStream = true;
            first->Join();
            second->Join();
            ASSERT_EQ(first->delivered.load(), kCount);
            ASSERT_EQ(second->delivered.load(), kCount);
        }
        ASSERT_EQ(graph.Stop(), S_OK);
        images.push_back(graph.Image(kPassword));
        ASSERT_EQ(TrackCount(images.back()), 2u);
        EXPECT_EQ(TrackSampleCount(images.back(), 0), static_cast<DWORD>(kCount));
    }
    for (size_t run = 1; run < images.size(); ++run) {
        for (size_t track = 0; track < 2; ++track) {
            for (const char* table : {"stts", "stsc", "stsz", "stco"}) {
                EXPECT_EQ(TrackTableBytes(images[0], track, table),
                          TrackTableBytes(images[run], track, table))
                    << "run " << run << " track " << track << " " << table;
            }
        }
        EXPECT_TRUE(images[0] == images[run]) << "run " << run;
    }
}

struct FaultCase {
    const char* name;
    bool worker;
    ULONGLONG budget;  // stored bytes written before the stream fails
    HRESULT error;     // S_OK: a short write
};

class RecordingFault : public WorkerMuxer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RecordingFault, IsReportedToTheGraphAndByStop) {
    const FaultCase& c = GetParam();
    MuxerGraph graph;
    ASSERT_EQ(graph.muxer->SetUseWorkerThread(c.worker), S_OK);
    TestSourcePin* video = graph.AddSource(Yuy2VideoType(320, 240), 320 * 240 * 2);
    Prepare(graph);
    ASSERT_EQ(graph.Run(), S_OK);
    graph.stream->FailWritesAfter(c.budget, c.error);
    HRESULT delivered = S_OK;
    for (int i = 0; i < 60 && delivered == S_OK; ++i)
        delivered = Push(video, 320 * 240 * 2, i * kFrame, (i + 1) * kFrame);
    ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
    // Reported as it happens, before anyone stops the graph.
    for (int i = 0; i < 200 && graph.EventCount(EC_ERRORABORT) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(graph.EventCount(EC_ERRORABORT), 1);
    const HRESULT stopped = graph.Stop();
    EXPECT_TRUE(FAILED(stopped));
    if (c.error != S_OK) {
        EXPECT_EQ(stopped, c.error);
    }
    EXPECT_EQ(graph.EventCount(EC_ERRORABORT), 1);
    for (const auto& e : graph.graph.Events()) {
        if (e.code == EC_ERRORABORT) {
            EXPECT_EQ(e.param1, stopped);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RecordingFault,
    ::testing::Values(FaultCase{"DiskFullInMediaData", true, 3000000, STG_E_MEDIUMFULL},
                      FaultCase{"DiskFullInMediaDataDirect", false, 3000000, STG_E_MEDIUMFULL},
                      FaultCase{"ShortWrite", true, 1000000, S_OK},
                      FaultCase{"WriteFaultAtTheStart", true, 10, STG_E_WRITEFAULT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerMuxer, FailureWhileFinishingTheFileIsStopsResult) {
    MuxerGraph graph;
    TestSourcePin* video = graph.AddSource(Yuy2VideoType());
    Prepare(graph);
    ASSERT_EQ(graph.Run(), S_OK);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Push(video, kFrameBytes, i * kFrame, (i + 1) * kFrame), S_OK);
    // The open chunk and the moov box are still to be written when the disk fills up.
    graph.stream->FailWritesAfter(0, STG_E_MEDIUMFULL);
    EXPECT_EQ(graph.Stop(), STG_E_MEDIUMFULL);
    EXPECT_EQ(graph.EventCount(EC_ERRORABORT), 1);
}

}  // namespace
