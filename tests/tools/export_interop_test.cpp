// `talvern play -o FILE.mkv|.mp4` and `-o -`: recordings made from ffmpeg's inputs are
// exported into containers, which ffprobe and ffmpeg must read as the same streams, with
// the same packets and pictures as the decrypted image over the exported range, starting
// together and lasting as long as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tool_folder.h"

namespace {

constexpr char kPassword[] = " --password-file pw.txt";
// Pictures past a stop that B-pictures before it are predicted from (three B-frames).
constexpr int kReorderFrames = 3;

struct RecordingCase {
    const char* name;
    const char* make;   // ffmpeg arguments that write the input
    const char* input;  // the file recorded
    bool video;
    bool pcm;      // the sound is PCM (compared decoded; its packets are cut anew)
    double frame;  // the tolerance of times: one video frame, or one sound frame
    double start;  // the range exported in the second run
    double stop;
};

const RecordingCase kRecordings[] = {
    {"H264BFramesAacGop1s",
     "-f lavfi -i testsrc2=size=192x128:rate=25:duration=6 -f lavfi -i "
     "sine=frequency=440:sample_rate=44100:duration=6 -c:v libx264 -bf 3 -g 25 "
     "-x264-params scenecut=0 -c:a aac in.mp4",
     "in.mp4", true, false, 0.04, 2.5, 4.0},
    // The start lies 9.5 s after its key frame: all of that is preroll.
    {"H264BFramesAacGop10s",
     "-f lavfi -i testsrc2=size=192x128:rate=25:duration=12 -f lavfi -i "
     "sine=frequency=440:sample_rate=48000:duration=12 -c:v libx264 -bf 3 -g 250 "
     "-x264-params scenecut=0 -c:a aac in.mp4",
     "in.mp4", true, false, 0.04, 9.5, 11.0},
    {"Mpeg4Part2Pcm",
     "-f lavfi -i testsrc2=size=192x128:rate=25:duration=6 -f lavfi -i "
     "sine=frequency=440:sample_rate=44100:duration=6 -c:v mpeg4 -q:v 4 -g 25 -c:a pcm_s16le "
     "in.mov",
     "in.mov", true, true, 0.04, 2.5, 4.0},
    {"AacOnly", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 -c:a aac in.m4a",
     "in.m4a", false, false, 1024.0 / 44100, 2.5, 4.0},
};

class ExportRecording : public ToolFolder {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    }

    std::vector<std::string> StreamKinds(const std::string& file) {
        return Lines(
            Succeeding("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + file));
    }
    // Presentation times of the decoded frames of one kind ("video", "audio"), in order.
    std::vector<double> FrameTimes(const std::string& file, const std::string& kind) {
        std::vector<double> times;
        for (const std::string& line : Lines(Succeeding(
                 "ffprobe -v error -select_streams " + kind.substr(0, 1) +
                 ":0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " + file)))
            if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
        std::sort(times.begin(), times.end());
        return times;
    }
    std::vector<std::string> PictureHashes(const std::string& file) {
        std::vector<std::string> hashes;
        for (const std::string& line :
             Lines(Succeeding("ffmpeg -v error -i " + file + " -map 0:v:0 -f framemd5 -")))
            if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
        return hashes;
    }
    std::vector<BYTE> Sound(const std::string& file) {
        Succeeding("ffmpeg -v error -y -i " + file + " -map 0:a:0 -f s16le sound.raw");
        std::vector<BYTE> bytes = ReadWholeFile(dir_.File("sound.raw"));
        std::filesystem::remove(dir_.File("sound.raw"));
        return bytes;
    }
    double Duration(const std::string& file) {
        return std::atof(
            Succeeding("ffprobe -v error -show_entries format=duration -of csv=p=0 " + file)
                .c_str());
    }
};

class Export : public ExportRecording, public ::testing::WithParamInterface<RecordingCase> {};

// Where `part` lies within `whole` as one unbroken run; -1 when it does not.
template <class T>
long RunWithin(const std::vector<T>& part, const std::vector<T>& whole) {
    if (part.empty()) return -1;
    const auto at = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return at == whole.end() ? -1 : static_cast<long>(at - whole.begin());
}

}  // namespace

TEST_P(Export, ContainersHoldTheRecordedStreamsOverTheRange) {
    const RecordingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RecordAndDecrypt(c.make, c.input));
    const PacketHashes imagePackets = Hashes("image.mp4");
    const std::vector<std::string> imagePictures =
        c.video ? PictureHashes("image.mp4") : std::vector<std::string>{};
    const std::vector<double> imageTimes = FrameTimes("image.mp4", c.video ? "video" : "audio");
    const std::vector<BYTE> imageSound = c.pcm ? Sound("image.mp4") : std::vector<BYTE>{};
    const std::vector<std::string> kinds = StreamKinds("image.mp4");

    for (const char* container : {"mkv", "mp4"}) {
        for (const bool ranged : {false, true}) {
            SCOPED_TRACE(std::string(container) + (ranged ? " with --start/--stop" : " whole"));
            const std::string out = std::string("out.") + container;
            const std::string range =
                ranged ? " --start " + std::to_string(c.start) + " --stop " + std::to_string(c.stop)
                       : "";
            const Outcome played =
                Talvern("play -y rec.qvlt" + std::string(kPassword) + " -o " + out + range);
            ASSERT_EQ(played.status, 0) << played.err;
            ASSERT_TRUE(std::filesystem::is_regular_file(dir_.File(out)));
            EXPECT_EQ(
                std::filesystem::status(dir_.File(out)).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            EXPECT_EQ(StreamKinds(out), kinds);

            // Stream copy: the packets are an unbroken run of the image's.
            const PacketHashes packets = Hashes(out);
            for (const auto& [kind, list] : imagePackets) {
                if (kind == "audio" && c.pcm) continue;
                ASSERT_EQ(packets.count(kind), 1u) << kind;
                if (ranged) {
                    EXPECT_GE(RunWithin(packets.at(kind), list), 0) << kind;
                } else {
                    EXPECT_EQ(packets.at(kind), list) << kind;
                }
            }
            if (c.pcm) {
                const std::vector<BYTE> sound = Sound(out);
                if (ranged) {
                    EXPECT_GE(RunWithin(sound, imageSound), 0);
                } else {
                    EXPECT_EQ(sound, imageSound);
                }
            }

            // The pictures shown up to the stop are a run of the image's, from the start
            // (MP4 hides the key frame's preroll with an edit list) or from that key frame
            // (Matroska, which has none, starts every stream there). Past the stop, the
            // pictures that B-pictures before it are predicted from show too: at most
            // kReorderFrames.
            const std::vector<double> times = FrameTimes(out, c.video ? "video" : "audio");
            ASSERT_FALSE(times.empty());
            EXPECT_NEAR(times.front(), 0.0, c.frame);
            const bool hidesPreroll = std::string(container) == "mp4";
            double from = ranged ? c.start : imageTimes.front();
            if (c.video) {
                std::vector<std::string> pictures = PictureHashes(out);
                ASSERT_EQ(pictures.size(), times.size());
                if (ranged) {
                    const long until =
                        std::lower_bound(times.begin(), times.end(), c.stop - c.start - 0.001) -
                        times.begin();
                    pictures.resize(static_cast<size_t>(until));
                }
                const long first = RunWithin(pictures, imagePictures);
                ASSERT_GE(first, 0);
                from = imageTimes[static_cast<size_t>(first)];
                if (!ranged) {
                    EXPECT_EQ(pictures.size(), imagePictures.size());
                } else if (hidesPreroll) {
                    EXPECT_NEAR(from, c.start, c.frame);
                } else {
                    EXPECT_LE(from, c.start + 0.002);
                }
                const std::vector<double> sound = FrameTimes(out, "audio");
                ASSERT_FALSE(sound.empty());
                EXPECT_NEAR(times.front(), sound.front(), c.frame);
            } else if (ranged && !hidesPreroll) {
                // The sound starts with the frame that holds the start.
                const long first = RunWithin(packets.at("audio"), imagePackets.at("audio"));
                ASSERT_GE(first, 0);
                // The image's first packets prime the decoder and are not heard.
                const long primed = static_cast<long>(imagePackets.at("audio").size()) -
                                    static_cast<long>(imageTimes.size());
                ASSERT_GE(first, primed);
                const double at = imageTimes[static_cast<size_t>(first - primed)];
                EXPECT_LE(at, c.start + 0.002);
                EXPECT_GT(at, c.start - c.frame);
                from = at;
            }
            // The range within one frame at each end, and the reference pictures past it.
            const double expected =
                ranged ? c.stop - (hidesPreroll ? c.start : from) : Duration("image.mp4");
            const double past = ranged && c.video ? kReorderFrames * c.frame : 0;
            EXPECT_GE(Duration(out), expected - c.frame - 0.002);
            EXPECT_LE(Duration(out), expected + c.frame + past + 0.002);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachRecording, Export, ::testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

// `-o -`: the container goes to a pipe, and nothing of it to any folder.
TEST_F(ExportRecording, StreamsToAPipeWithoutWritingFiles) {
    ASSERT_NO_FATAL_FAILURE(RecordAndDecrypt(kRecordings[0].make, kRecordings[0].input));
    const std::vector<std::string> pictures = PictureHashes("image.mp4");
    const size_t soundFrames = FrameTimes("image.mp4", "audio").size();
    std::filesystem::create_directory(dir_.File("tmp"));
    const std::vector<std::string> before = Files();

    for (const char* format : {"", " --format nut", " --format ts"}) {
        SCOPED_TRACE(format);
        std::string out;
        const Outcome piped =
            Shell("TMPDIR=tmp " + Quoted(TALVERN_TOOL_PATH) + " play rec.qvlt" + kPassword +
                      " -o -" + format + " | ffmpeg -v error -i - -map 0 -f framemd5 -",
                  &out);
        ASSERT_EQ(piped.status, 0) << piped.err;
        std::vector<std::string> video;
        size_t sound = 0;
        for (const std::string& line : Lines(out)) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '0') video.push_back(line.substr(line.rfind(',') + 1));
            if (line[0] == '1') ++sound;
        }
        EXPECT_EQ(video, pictures);
        EXPECT_NEAR(static_cast<double>(sound), static_cast<double>(soundFrames), 1.0);
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(std::filesystem::is_empty(dir_.File("tmp")));
    }
}

// A reader that stops early ends the playback quietly, with success.
TEST_F(ExportRecording, AReaderClosingThePipeEndsPlaybackQuietly) {
    ASSERT_NO_FATAL_FAILURE(RecordAndDecrypt(kRecordings[1].make, kRecordings[1].input));
    for (const char* reader : {"head -c 1000 >/dev/null", "true"}) {
        SCOPED_TRACE(reader);
        const Outcome piped =
            Shell("{ " + Quoted(TALVERN_TOOL_PATH) + " play rec.qvlt" + kPassword +
                  " -o - 2>play-stderr.txt; echo $? >status.txt; } | " + reader);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(Text("status.txt"), "0\n") << Text("play-stderr.txt");
        EXPECT_EQ(Text("play-stderr.txt").find("talvern play:"), std::string::npos)
            << Text("play-stderr.txt");
    }
}

// A name with a container's extension is a container, never a folder of bare streams;
// other names stay folders, made for their owner alone.
TEST_F(ExportRecording, OutputNamesChooseContainerOrFolder) {
    ASSERT_NO_FATAL_FAILURE(RecordAndDecrypt(kRecordings[3].make, kRecordings[3].input));
    ASSERT_EQ(Talvern(std::string("play rec.qvlt") + kPassword + " -o x.MKV").status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("x.MKV")));
    ASSERT_EQ(Talvern(std::string("play rec.qvlt") + kPassword + " -o y --format mp4").status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("y")));
    EXPECT_EQ(StreamKinds("y"), std::vector<std::string>{"audio"});
    ASSERT_EQ(Talvern(std::string("play rec.qvlt") + kPassword + " -o streams").status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("streams") / "audio1.aac"));
    EXPECT_EQ(
        std::filesystem::status(dir_.File("streams")).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    for (const char* refused : {" -o - --format mp4", " -o r.mkv --rate 2"}) {
        const Outcome o = Talvern(std::string("play rec.qvlt") + kPassword + refused);
        EXPECT_EQ(o.status, 2) << refused << ": " << o.err;
    }
    // An existing file is replaced only when -y says so.
    const Outcome kept = Talvern(std::string("play -n rec.qvlt") + kPassword + " -o x.MKV");
    EXPECT_NE(kept.status, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_.File("x.MKV")));
    // An unknown container is refused before anything is written.
    const Outcome refused =
        Talvern(std::string("play rec.qvlt") + kPassword + " -o z --format avi");
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("z")));
}
