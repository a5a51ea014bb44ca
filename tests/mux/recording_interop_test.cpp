// Files recorded by the writing filter, decrypted with the talvern tool, as FFmpeg reads
// them: the streams, their packet counts, and the decoded bytes equal to what was sent.
#include <gtest/gtest.h>

#include <fstream>

#include "support/external_tools.h"
#include "support/ffprobe_checks.h"
#include "support/muxer_graph.h"
#include "support/temp_dir.h"

namespace {

constexpr char16_t kPassword[] = u"interop";
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms: 25 frames per second
constexpr LONG kWidth = 32;
constexpr LONG kHeight = 16;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
constexpr LONG kAudioBytes = 7680;  // 40 ms of 48 kHz 16-bit stereo
constexpr int kFrames = 50;

// The bytes Push sends for one sample.
std::vector<BYTE> Payload(LONG bytes, BYTE seed) {
    std::vector<BYTE> data(static_cast<size_t>(bytes));
    for (LONG i = 0; i < bytes; ++i) data[static_cast<size_t>(i)] = static_cast<BYTE>(i + seed);
    return data;
}

class RecordingInterop : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
#ifndef TALVERN_TOOL_PATH
        GTEST_SKIP() << "the talvern tool is not built";
#endif
        if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffprobe or ffmpeg missing";
    }

    // Records video and audio with or without the worker thread, then decrypts the file.
    void Record() {
        MuxerGraph graph;
        ASSERT_EQ(graph.muxer->SetUseWorkerThread(GetParam()), S_OK);
        TestSourcePin* video = graph.AddSource(Yuy2VideoType(kWidth, kHeight, kFrame));
        TestSourcePin* audio = graph.AddSource(PcmAudioType());
        ASSERT_EQ(graph.ConnectOutput(), S_OK);
        ASSERT_EQ(graph.SetPassword(kPassword), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        for (int i = 0; i < kFrames; ++i) {
            const auto seed = static_cast<BYTE>(i);
            ASSERT_EQ(Push(video, kFrameBytes, i * kFrame, (i + 1) * kFrame, seed), S_OK);
            ASSERT_EQ(Push(audio, kAudioBytes, i * kFrame, (i + 1) * kFrame, seed), S_OK);
            Append(rawVideo, Payload(kFrameBytes, seed));
            Append(rawAudio, Payload(kAudioBytes, seed));
        }
        ASSERT_EQ(video->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(audio->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(graph.Stop(), S_OK);
        WriteWholeFile(dir.File("recorded.qvlt"), graph.Stored());
    }
    static void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) {
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    std::string Decrypted() {
        const std::string out = dir.File("recorded.mp4").string();
        std::ofstream(dir.File("password")) << "interop";
        std::string ignored;
        EXPECT_TRUE(RunCapture(std::string(TALVERN_TOOL_PATH) + " decrypt --password-file " +
                                   Quoted(dir.File("password").string()) + " " +
                                   Quoted(dir.File("recorded.qvlt").string()) + " " + Quoted(out),
                               &ignored));
        return out;
    }

    TempDir dir;
    std::vector<BYTE> rawVideo;
    std::vector<BYTE> rawAudio;
};

TEST_P(RecordingInterop, FfmpegReadsWhatWasSent) {
    Record();
    const std::string mp4 = Decrypted();
    const std::vector<OpenedTrack> opened = OpenInReaderCore(ReadWholeFile(mp4));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].data, rawVideo);
    EXPECT_EQ(opened[1].data, rawAudio);

    const ProbedStream video = Probe(mp4, "v:0");
    ASSERT_TRUE(video.read);
    EXPECT_EQ(video.packets, kFrames);
    EXPECT_NEAR(video.duration, kFrames * 0.04, 0.001);
    const ProbedStream audio = Probe(mp4, "a:0");
    ASSERT_TRUE(audio.read);
    EXPECT_EQ(audio.codec, "pcm_s16le");
    EXPECT_NEAR(audio.duration, kFrames * 0.04, 0.001);

    // The decoded streams are byte for byte the samples sent, as FFmpeg hashes them.
    WriteWholeFile(dir.File("video.yuv"), rawVideo);
    WriteWholeFile(dir.File("audio.pcm"), rawAudio);
    EXPECT_EQ(DecodedHash(mp4, "v:0"),
              DecodedHash(dir.File("video.yuv").string(), "0",
                          "-f rawvideo -pix_fmt yuyv422 -s " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight)));
    EXPECT_EQ(DecodedHash(mp4, "a:0"),
              DecodedHash(dir.File("audio.pcm").string(), "0", "-f s16le -ar 48000 -ac 2"));
}

INSTANTIATE_TEST_SUITE_P(Threads, RecordingInterop, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WorkerThread" : "DeliveringThread";
});

}  // namespace
