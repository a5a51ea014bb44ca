// A recording whose output stream refuses one write, whichever, never ends in success.
#include <gtest/gtest.h>

#include "platform/dialog_terminal.h"
#include "support/muxer_graph.h"

namespace {

constexpr char16_t kPassword[] = u"one write";
constexpr REFERENCE_TIME kFrame = 400000;
constexpr LONG kFrameBytes = 320 * 240 * 2;
constexpr LONG kSoundBytes = 7680;  // 40 ms at 48 kHz

struct Outcome {
    HRESULT result = S_OK;  // Run's when it failed, else Stop's
    size_t writes = 0;
};

// YUY2 and PCM through the muxer without its worker thread, so the stream's writes come in
// one order: `failingWrite` 0 fails none.
Outcome Record(size_t failingWrite) {
    MuxerGraph graph;
    EXPECT_EQ(graph.muxer->SetUseWorkerThread(false), S_OK);
    TestSourcePin* video = graph.AddSource(Yuy2VideoType(320, 240), kFrameBytes);
    TestSourcePin* sound = graph.AddSource(PcmAudioType(), kSoundBytes);
    EXPECT_EQ(graph.ConnectOutput(), S_OK);
    EXPECT_EQ(graph.SetPassword(kPassword), S_OK);
    graph.stream->FailWrite(failingWrite, STG_E_MEDIUMFULL);
    Outcome out;
    // The magic is written when the graph starts, so its failure is Run's.
    out.result = graph.Run();
    for (int i = 0; i < 60 && SUCCEEDED(out.result); ++i) {
        if (Push(video, kFrameBytes, i * kFrame, (i + 1) * kFrame) != S_OK) break;
        if (Push(sound, kSoundBytes, i * kFrame, (i + 1) * kFrame) != S_OK) break;
    }
    video->DeliverEndOfStream();
    sound->DeliverEndOfStream();
    const HRESULT stopped = graph.Stop();
    if (SUCCEEDED(out.result)) out.result = stopped;
    out.writes = graph.stream->Writes().size();
    return out;
}

class StreamWriteFailure : public testing::Test {
  protected:
    void SetUp() override { SetDialogTerminal("/nonexistent/tty"); }
    void TearDown() override { SetDialogTerminal(nullptr); }
};

TEST_F(StreamWriteFailure, AnyOneFailedWriteFailsTheRecording) {
    const Outcome clean = Record(0);
    ASSERT_EQ(clean.result, S_OK);
    ASSERT_GT(clean.writes, 2u);
    for (size_t n = 1; n <= clean.writes; ++n) {
        EXPECT_EQ(Record(n).result, STG_E_MEDIUMFULL) << "write " << n << " of " << clean.writes;
    }
}

}  // namespace
