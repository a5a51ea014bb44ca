// Write faults while two streaming threads deliver at once, with and without the worker
// thread: the fault is reported once and by Stop, every streaming thread gets out of
// Receive (also when a queue held it back), and Stop never waits forever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/dialog_terminal.h"
#include "platform/evcode.h"
#include "support/muxer_graph.h"

namespace {

constexpr char16_t kPassword[] = u"faults";
constexpr REFERENCE_TIME kFrame = 400000;
constexpr LONG kFrameBytes = 160 * 120 * 2;
constexpr LONG kAudioBytes = 7680;

struct Fault {
    const char* name;
    bool worker;
    ULONGLONG budget;  // stored bytes written before the stream fails
    HRESULT error;     // S_OK: a short write
};
void PrintTo(const Fault& c, std::ostream* os) {
    *os << c.name;
}

class FaultWhileStreaming : public testing::TestWithParam<Fault> {
  protected:
    void SetUp() override { SetDialogTerminal("/nonexistent/tty"); }
    void TearDown() override { SetDialogTerminal(nullptr); }
};

TEST_P(FaultWhileStreaming, IsReportedOnceAndLetsEveryThreadGo) {
    const Fault& c = GetParam();
    MuxerGraph graph;
    ASSERT_EQ(graph.muxer->SetUseWorkerThread(c.worker), S_OK);
    TestSourcePin* video = graph.AddSource(Yuy2VideoType(160, 120), kFrameBytes);
    TestSourcePin* audio = graph.AddSource(PcmAudioType(), kAudioBytes);
    ASSERT_EQ(graph.ConnectOutput(), S_OK);
    ASSERT_EQ(graph.SetPassword(kPassword), S_OK);
    graph.stream->FailWritesAfter(c.budget, c.error);
    ASSERT_EQ(graph.Run(), S_OK);

    std::atomic<int> finished{0};
    auto stream = [&](TestSourcePin* pin, LONG bytes) {
        return std::thread([&, pin, bytes] {
            for (int i = 0; i < 400; ++i) {
                if (Push(pin, bytes, i * kFrame, (i + 1) * kFrame, static_cast<BYTE>(i)) != S_OK)
                    break;
            }
            pin->DeliverEndOfStream();
            ++finished;
        });
    };
    std::thread videoThread = stream(video, kFrameBytes);
    std::thread audioThread = stream(audio, kAudioBytes);
    // The fault is reported while the streams still run.
    for (int i = 0; i < 500 && graph.EventCount(EC_ERRORABORT) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(graph.EventCount(EC_ERRORABORT), 1);

    // Stop lets any thread still held in Receive go.
    const HRESULT stopped = graph.Stop();
    for (int i = 0; i < 1000 && finished < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(finished, 2);
    videoThread.join();
    audioThread.join();
    EXPECT_TRUE(FAILED(stopped));
    if (c.error != S_OK) {
        EXPECT_EQ(stopped, c.error);
    }
    EXPECT_EQ(graph.EventCount(EC_ERRORABORT), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FaultWhileStreaming,
    testing::Values(Fault{"DiskFullInTheFirstBlock", true, 10, STG_E_MEDIUMFULL},
                    Fault{"DiskFullInMediaData", true, 700000, STG_E_MEDIUMFULL},
                    Fault{"DiskFullInMediaDataDirect", false, 700000, STG_E_MEDIUMFULL},
                    Fault{"ShortWriteInMediaData", true, 1500001, S_OK},
                    Fault{"ShortWriteInMediaDataDirect", false, 1500001, S_OK},
                    Fault{"WriteFaultLate", true, 4000000, STG_E_WRITEFAULT}),
    [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
