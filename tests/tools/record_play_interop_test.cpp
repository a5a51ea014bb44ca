// `talvern record` and `talvern play` end to end: inputs made by ffmpeg, recorded, played
// back into elementary files, and decoded again by ffmpeg, which must see the same pictures
// and the same sound as in the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/play_trace.h"
#include "support/tool_folder.h"

namespace {

constexpr char kPasswordOption[] = "--password-file pw.txt";

class RecordPlay : public ToolFolder {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    }

    // The hash column of ffmpeg's framemd5 of the first video stream.
    std::vector<std::string> FrameHashes(const std::string& inputArgs,
                                         const std::string& pixelFormat) {
        std::string out;
        const Outcome o = Shell("ffmpeg -hide_banner -loglevel error " + inputArgs +
                                    " -map 0:v:0 -pix_fmt " + pixelFormat + " -f framemd5 -",
                                &out);
        EXPECT_EQ(o.status, 0) << inputArgs << ": " << o.err;
        std::vector<std::string> hashes;
        for (const std::string& line : Lines(out)) {
            if (line.empty() || line[0] == '#') continue;
            hashes.push_back(line.substr(line.rfind(',') + 1));
        }
        return hashes;
    }
    // The MD5 of the first audio stream decoded to 16-bit PCM.
    std::string SoundHash(const std::string& inputArgs) {
        std::string out;
        const Outcome o = Shell("ffmpeg -hide_banner -loglevel error " + inputArgs +
                                    " -map 0:a:0 -c:a pcm_s16le -f md5 -",
                                &out);
        EXPECT_EQ(o.status, 0) << inputArgs << ": " << o.err;
        return out;
    }
    // Packets per stream type, {video, audio}, that a file cut from `whole` holds whole:
    // the last of a stream may be cut short.
    std::pair<int, int> WholePacketCounts(const std::string& cut, const std::string& whole) {
        const PacketHashes prefix = Hashes(cut);
        const PacketHashes all = Hashes(whole);
        auto count = [&](const std::string& kind) {
            if (prefix.count(kind) == 0) return 0;
            const std::vector<std::string>& p = prefix.at(kind);
            const std::vector<std::string>& a = all.at(kind);
            size_t n = 0;
            while (n < p.size() && n < a.size() && p[n] == a[n]) ++n;
            return static_cast<int>(n);
        };
        return {count("video"), count("audio")};
    }
};

struct InputCase {
    const char* name;
    const char* make;         // ffmpeg arguments that write the input
    const char* input;        // the file recorded
    const char* inputDemux;   // ffmpeg input options for reading the input back
    const char* video;        // what `play -o` writes for the video, or nullptr
    const char* pixelFormat;  // the pictures compared in this format
    const char* audio;        // what `play -o` writes for the sound (numbered by track), or nullptr
};

const InputCase kInputs[] = {
    {"Mp4H264WithBFramesAndAac",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -bf 3 -c:a aac -ac 2 in.mp4",
     "in.mp4", "-ignore_editlist 1", "video1.h264", "yuv444p", "audio2.aac"},
    {"MpegTsAnnexBAndAdts",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -bf 2 -c:a aac in.ts",
     "in.ts", "", "video1.h264", "yuv444p", "audio2.aac"},
    {"RawH264", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v libx264 in.h264",
     "in.h264", "", "video1.h264", "yuv444p", nullptr},
    {"AdtsAac", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -c:a aac in.aac",
     "in.aac", "", nullptr, nullptr, "audio1.aac"},
    {"WavPcm16Stereo",
     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a pcm_s16le in.wav",
     "in.wav", "", nullptr, nullptr, "audio1.wav"},
    {"WavALaw", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -c:a pcm_alaw in.wav",
     "in.wav", "", nullptr, nullptr, "audio1.wav"},
    {"WavMuLaw", "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -c:a pcm_mulaw in.wav",
     "in.wav", "", nullptr, nullptr, "audio1.wav"},
    {"M4vElementaryMpeg4Part2",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v mpeg4 -q:v 4 -f m4v in.m4v",
     "in.m4v", "", "video1.m4v", "yuv420p", nullptr},
    {"Mpeg4Part2InMp4",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v mpeg4 -q:v 4 in.mp4", "in.mp4", "",
     "video1.m4v", "yuv420p", nullptr},
    {"Y4mI420", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -pix_fmt yuv420p in.y4m",
     "in.y4m", "", "video1.y4m", "yuv420p", nullptr},
    {"Yuy2RawInNut",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v rawvideo -pix_fmt yuyv422 -f nut "
     "in.nut",
     "in.nut", "", "video1.y4m", "yuv422p", nullptr},
    // Lossless 1080p 4:4:4 noise: about 9.7 MB a frame, more than any fixed buffer for
    // compressed video would hold.
    {"LosslessFramesOfTenMegabytes",
     "-f lavfi -i nullsrc=size=1920x1080:rate=25:duration=0.12,geq=lum='random(1)*255':"
     "cb='random(2)*255':cr='random(3)*255',format=yuv444p -c:v libx264 -preset ultrafast "
     "-qp 0 in.mp4",
     "in.mp4", "", "video1.h264", "yuv444p", nullptr},
    {"MkvH264AndAac",
     "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -c:a aac in.mkv",
     "in.mkv", "", "video1.h264", "yuv444p", "audio2.aac"},
};

class RecordPlayInputs : public RecordPlay, public ::testing::WithParamInterface<InputCase> {};

}  // namespace

TEST_P(RecordPlayInputs, PlaysBackTheSamePicturesAndSound) {
    const InputCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(c.make));
    const Outcome record =
        Talvern(std::string("record -y -o rec.qvlt ") + kPasswordOption + " " + c.input);
    ASSERT_EQ(record.status, 0) << record.err;
    const Outcome play = Talvern(std::string("play rec.qvlt ") + kPasswordOption + " -o out");
    ASSERT_EQ(play.status, 0) << play.err;

    const std::string source = std::string(c.inputDemux) + " -i " + c.input;
    if (c.video != nullptr) {
        ASSERT_TRUE(std::filesystem::exists(dir_.File("out") / c.video)) << play.err;
        const std::vector<std::string> expected = FrameHashes(source, c.pixelFormat);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(FrameHashes(std::string("-i out/") + c.video, c.pixelFormat), expected);
    }
    if (c.audio != nullptr) {
        ASSERT_TRUE(std::filesystem::exists(dir_.File("out") / c.audio)) << play.err;
        const std::string expected = SoundHash(source);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(SoundHash(std::string("-i out/") + c.audio), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EachInputKind, RecordPlayInputs, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A key frame every second: a start between two of them plays from the earlier one, with
// the frames that end by the start marked preroll and timed before zero; the frame on
// screen at the start (1.48 s to 1.52 s) is shown.
TEST_F(RecordPlay, StartPlaysFromThePrecedingKeyFrameWithPreroll) {
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -c:v libx264 -bf 0 -g 25 "
             "-x264-params scenecut=0 in.mp4"));
    ASSERT_EQ(Talvern(std::string("record -y -o rec.qvlt ") + kPasswordOption + " in.mp4").status,
              0);

    std::string out;
    Outcome played =
        Talvern(std::string("play rec.qvlt ") + kPasswordOption + " --start 1.5 --trace", &out);
    ASSERT_EQ(played.status, 0) << played.err;
    std::vector<TraceLine> trace = ParseTrace(out);
    std::vector<TraceLine> video = SamplesOf(trace, "Video 1");
    ASSERT_GT(video.size(), 13u);
    EXPECT_TRUE(video[0].sync);
    EXPECT_TRUE(video[0].preroll);
    EXPECT_EQ(video[0].start, -5000000);  // the key frame at 1 s, half a second before the start
    for (const TraceLine& t : video) EXPECT_EQ(t.preroll, t.stop <= 0) << t.start;
    EXPECT_EQ(video.size(), 75u);             // frames 25..99
    EXPECT_EQ(video.back().start, 24600000);  // frame 99 at 3.96 s

    // At double rate every time is half as far from the start.
    played = Talvern(
        std::string("play rec.qvlt ") + kPasswordOption + " --start 1.5 --rate 2 --trace", &out);
    ASSERT_EQ(played.status, 0) << played.err;
    video = SamplesOf(ParseTrace(out), "Video 1");
    ASSERT_EQ(video.size(), 75u);
    EXPECT_EQ(video[0].start, -2500000);
    EXPECT_EQ(video.back().start, 12300000);

    // A stop ends delivery early, and the stream still ends.
    played = Talvern(
        std::string("play rec.qvlt ") + kPasswordOption + " --start 1.5 --stop 2.5 --trace", &out);
    ASSERT_EQ(played.status, 0) << played.err;
    trace = ParseTrace(out);
    video = SamplesOf(trace, "Video 1");
    ASSERT_FALSE(video.empty());
    EXPECT_LT(video.size(), 75u);
    EXPECT_LT(video.back().start, 10000000);
    EXPECT_GE(video.back().start, 9600000);
    EXPECT_EQ(trace.back().event, "end_of_stream");
}

// Standard input recorded live and ended with Ctrl-C: everything the tool read before the
// signal is in the file.
TEST_F(RecordPlay, InterruptedPipeRecordingKeepsEverySampleReceived) {
    ASSERT_NO_FATAL_FAILURE(Make(
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=6 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=6 -c:v libx264 -c:a aac -f nut live.nut"));
    const std::vector<BYTE> stream = ReadWholeFile(dir_.File("live.nut"));
    const size_t half = stream.size() / 2;
    WriteWholeFile(dir_.File("fed.nut"), {stream.begin(), stream.begin() + half});
    const std::pair<int, int> fed = WholePacketCounts("fed.nut", "live.nut");
    ASSERT_GT(fed.first, 10);
    ASSERT_GT(fed.second, 10);

    int feed = -1;
    const pid_t pid = Start(std::string("record -y -o rec.qvlt ") + kPasswordOption + " -", &feed);
    ASSERT_NO_FATAL_FAILURE(Feed(feed, stream, 0, half));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // surely read by then
    kill(pid, SIGINT);
    const int status = WaitFor(pid);
    close(feed);
    ASSERT_EQ(status, 0) << Text("record-stderr.txt");

    std::string out;
    const Outcome played =
        Talvern(std::string("play rec.qvlt ") + kPasswordOption + " --trace", &out);
    ASSERT_EQ(played.status, 0) << played.err;
    const std::vector<TraceLine> trace = ParseTrace(out);
    EXPECT_GE(SamplesOf(trace, "Video 1").size(), static_cast<size_t>(fed.first));
    EXPECT_GE(SamplesOf(trace, "Audio 2").size(), static_cast<size_t>(fed.second));
}

TEST_F(RecordPlay, SecondInterruptAbortsWithoutLeavingAFile) {
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -c:v libx264 -f mpegts live.ts"));
    const std::vector<BYTE> stream = ReadWholeFile(dir_.File("live.ts"));
    const std::vector<std::string> before = Files();

    int feed = -1;
    const pid_t pid = Start(std::string("record -y -o rec.qvlt ") + kPasswordOption + " -", &feed);
    ASSERT_NO_FATAL_FAILURE(Feed(feed, stream, 0, stream.size() / 2));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Ctrl-C held down: signals a millisecond apart, so the second lands while the file
    // is being finished rather than merging with the first.
    int raw = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &raw, WNOHANG)) == 0) {
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ended, pid);
    close(feed);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_EQ(status, 130);
    std::filesystem::remove(dir_.File("record-stderr.txt"));
    std::filesystem::remove(dir_.File("record-stdout.txt"));
    EXPECT_EQ(Files(), before);
}

TEST_F(RecordPlay, FailuresExitOneAndUsageErrorsExitTwo) {
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a pcm_alaw in.wav"));
    ASSERT_EQ(Talvern(std::string("record -y -o rec.qvlt ") + kPasswordOption + " in.wav").status,
              0);
    WriteWholeFile(dir_.File("wrong.txt"), {'w', 'r', 'o', 'n', 'g'});
    WriteWholeFile(dir_.File("garbage.bin"), std::vector<BYTE>(5000, 0x5A));

    const Outcome wrong = Talvern("play rec.qvlt --password-file wrong.txt");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(Lines(wrong.err).size(), 1u) << wrong.err;

    const std::vector<std::string> before = Files();
    for (const char* args :
         {"record -o out.qvlt --password-file pw.txt missing.mp4",
          "record -o out.qvlt --password-file pw.txt garbage.bin",
          "play missing.qvlt --password-file pw.txt", "play garbage.bin --password-file pw.txt"}) {
        const Outcome o = Talvern(args);
        EXPECT_EQ(o.status, 1) << args << ": " << o.err;
        EXPECT_FALSE(o.err.empty()) << args;
    }
    for (const char* args :
         {"record --password-file pw.txt in.wav", "record -o out.qvlt --password-file pw.txt",
          "record -o out.qvlt --password-file pw.txt --demo=x", "play --password-file pw.txt",
          "play rec.qvlt --password-file pw.txt --rate 0",
          "play rec.qvlt --password-file pw.txt --start x",
          "play rec.qvlt --password-file pw.txt --start 2 --stop 1", "play rec.qvlt --bogus"}) {
        const Outcome o = Talvern(args);
        EXPECT_EQ(o.status, 2) << args << ": " << o.err;
        EXPECT_FALSE(o.err.empty()) << args;
    }
    EXPECT_EQ(Files(), before);
}

TEST_F(RecordPlay, StreamTheMuxerCannotTakeIsNamedAndSkipped) {
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000:duration=1 -c:v libx264 -c:a libopus in.mkv"));
    const Outcome record =
        Talvern(std::string("record -y -o rec.qvlt ") + kPasswordOption + " in.mkv");
    ASSERT_EQ(record.status, 0) << record.err;
    EXPECT_NE(record.err.find("skipping"), std::string::npos) << record.err;
    EXPECT_NE(record.err.find("pus"), std::string::npos) << record.err;  // Opus, by any spelling

    std::string out;
    const Outcome played =
        Talvern(std::string("play rec.qvlt ") + kPasswordOption + " --trace", &out);
    ASSERT_EQ(played.status, 0) << played.err;
    const std::vector<TraceLine> trace = ParseTrace(out);
    EXPECT_EQ(SamplesOf(trace, "Video 1").size(), 25u);
    for (const TraceLine& t : trace) EXPECT_EQ(t.pin, "Video 1");
}
