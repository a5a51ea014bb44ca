// The tool's read-ahead feeding the writing filter, whose queues are bounded in media time
// while checkpoints are on: when the file holds one stream far ahead of the other, the
// stream ahead fills its muxer queue and its pin thread waits in Receive while the muxer
// waits for the other stream. Only the reader reading on past its budget (a stream has
// nothing queued) lets the recording go on; a reader that waited would hang here in every
// interleaving of the threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dialog_terminal.h"
#include "support/muxer_graph.h"
#include "tools/read_ahead.h"

namespace {

constexpr REFERENCE_TIME kStep = 400000;  // 40 ms
constexpr LONG kFrameBytes = 32 * 16 * 2;
constexpr LONG kSoundBytes = 7680;  // 40 ms of 48 kHz 16-bit stereo
constexpr int kSamples = 75;        // 3 s of each

InputPacket Packet(LONG bytes, int i) {
    InputPacket p;
    p.data.assign(static_cast<size_t>(bytes), static_cast<BYTE>(i));
    p.start = i * kStep;
    p.stop = (i + 1) * kStep;
    p.sync = true;
    return p;
}

// One source pin's thread: delivers what the read-ahead holds for its stream.
void Deliver(ReadAhead& ahead, size_t stream, TestSourcePin* pin) {
    std::vector<InputPacket> batch;
    for (;;) {
        const ReadAhead::Take take = ahead.TakeAll(stream, &batch);
        if (take == ReadAhead::Take::kEnded) break;
        if (take == ReadAhead::Take::kEmpty) {
            (void)WaitForSingleObject(ahead.ReadyEvent(stream), INFINITE);
            continue;
        }
        for (const InputPacket& packet : batch) {
            ASSERT_EQ(Push(pin, static_cast<LONG>(packet.data.size()), packet.start, packet.stop,
                           packet.data[0]),
                      S_OK);
        }
    }
    ASSERT_EQ(pin->DeliverEndOfStream(), S_OK);
}

}  // namespace

// Bounded by count alone (no checkpoints) or in media time too.
TEST(ReadAheadIntoMuxer, StreamReadFarAheadFillsItsQueueWithoutStallingTheOther) {
    SetDialogTerminal("/nonexistent/tty");
    for (const REFERENCE_TIME interval : {REFERENCE_TIME{0}, REFERENCE_TIME{10000000}}) {
        SCOPED_TRACE(testing::Message() << "checkpoint interval " << interval);
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetCheckpointInterval(interval), S_OK);
        TestSourcePin* video = graph.AddSource(Yuy2VideoType());
        TestSourcePin* sound = graph.AddSource(PcmAudioType());
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(graph.ConnectOutput(), S_OK);
        ASSERT_EQ(graph.SetPassword(u"ahead"), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);

        // A budget of four sound packets, far less than the three seconds of sound that the
        // file holds before its first picture.
        ReadAhead ahead(2, 4 * kSoundBytes);
        std::thread reader([&] {
            for (int i = 0; i < kSamples; ++i) {
                InputPacket packet = Packet(kSoundBytes, i);
                ASSERT_TRUE(ahead.Push(1, &packet));
            }
            for (int i = 0; i < kSamples; ++i) {
                InputPacket packet = Packet(kFrameBytes, i);
                ASSERT_TRUE(ahead.Push(0, &packet));
            }
            ahead.EndAll();
        });
        std::thread pictures([&] { Deliver(ahead, 0, video); });
        std::thread samples([&] { Deliver(ahead, 1, sound); });
        reader.join();
        pictures.join();
        samples.join();

        EXPECT_EQ(graph.sink->EndOfStreamCount(), 1);
        EXPECT_EQ(graph.Stop(), S_OK);
        const std::vector<BYTE> image = graph.Image(u"ahead");
        EXPECT_EQ(TrackSampleCount(image, 0), static_cast<DWORD>(kSamples));
        EXPECT_EQ(TrackSampleCount(image, 1), static_cast<DWORD>(kSamples * kSoundBytes / 4));
    }
    SetDialogTerminal(nullptr);
}
