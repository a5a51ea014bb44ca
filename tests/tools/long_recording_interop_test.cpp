// A recording of an hour: its sample tables are hundreds of KiB each (the AAC sizes alone
// 169,200 × 4 bytes), large enough that the reads which load them would be split among the
// read workers, and they are read while the file source's Connect holds its lock. Such a
// file must play to its end with every sample, on all processors and on two.
#include <gtest/gtest.h>
#include <sched.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/encrypted_image.h"
#include "support/interop_recording.h"
#include "support/tool_folder.h"
#include "typehandlers/handler_fixtures.h"

#ifdef TALVERN_HAVE_FFMPEG

namespace {

// Samples per track kind ("video", "audio") from the "Video 1: 90000 samples, ..." lines
// of play's summary.
std::map<std::string, long long> PlayedSamples(const std::string& err) {
    std::map<std::string, long long> tracks;
    for (const std::string& line : Lines(err)) {
        char kind[16] = {};
        int number = 0;
        long long samples = 0;
        if (std::sscanf(line.c_str(), "%15[A-Za-z] %d: %lld samples", kind, &number, &samples) ==
            3) {
            std::string name = kind;
            for (char& c : name) c = static_cast<char>(std::tolower(c));
            tracks[name] = samples;
        }
    }
    return tracks;
}

// The first two processors this process may run on (one when there is only one).
cpu_set_t TwoProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    return two;
}

// Restricts the calling thread, and so the programs it starts, to some processors.
class Pinned {
  public:
    explicit Pinned(const cpu_set_t& processors) {
        CPU_ZERO(&saved_);
        EXPECT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0);
        EXPECT_EQ(sched_setaffinity(0, sizeof processors, &processors), 0);
    }
    ~Pinned() { sched_setaffinity(0, sizeof saved_, &saved_); }
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

  private:
    cpu_set_t saved_;
};

class LongRecording : public ToolFolder {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("timeout"))
            GTEST_SKIP() << "ffmpeg or timeout is not installed";
    }
};

}  // namespace

// The hour is recorded through the writer core rather than `talvern record`, which takes
// far longer over an hour of small packets; what is tested is the playback.
TEST_F(LongRecording, AnHourOfAacAndH264WithBFramesPlaysEverySample) {
    // Ten seconds encoded once (64x48 video at 25 fps with two B-frames between
    // references, 48 kHz AAC), then repeated by copying packets to an hour. Matroska is
    // repeated with seamless times (repeating MPEG-TS overlaps the sound at every seam);
    // the hour is MPEG-TS, whose Annex B video the writer core takes as it is.
    ASSERT_NO_FATAL_FAILURE(
        Make("-f lavfi -i testsrc=size=64x48:rate=25:duration=10 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset ultrafast "
             "-g 50 -x264-params bframes=2:b-adapt=0 -c:a aac -ac 1 -b:a 32k short.mkv"));
    ASSERT_NO_FATAL_FAILURE(Make("-stream_loop 359 -i short.mkv -c copy -f mpegts long.ts"));
    std::vector<MediaStream> streams;
    std::string error;
    ASSERT_TRUE(ReadMediaPackets(dir_.File("long.ts").string(), &streams, &error)) << error;
    ASSERT_EQ(streams.size(), 2u);
    std::map<std::string, long long> input;
    std::vector<CMediaType> types;
    for (const MediaStream& s : streams) {
        input[s.video ? "video" : "audio"] = static_cast<long long>(s.packets.size());
        types.push_back(
            s.video ? fixtures::VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')),
                                              s.width, s.height, 24, s.frameDuration)
                    : fixtures::WaveType(0x00FF, static_cast<WORD>(s.channels), s.sampleRate, 16));
    }
    ASSERT_GE(input.at("video"), 60 * 60 * 25);
    ASSERT_GE(input.at("audio"), 60 * 60 * 48000 / 1024);
    std::vector<const AM_MEDIA_TYPE*> typePointers;
    for (const CMediaType& t : types) typePointers.push_back(&t);
    KeyedHandler keyed(u"secret");
    ASSERT_EQ(RecordPackets(streams, typePointers, dir_.File("rec.qvlt"), keyed), S_OK);
    streams.clear();
    WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't', '\n'});

    const struct {
        const char* name;
        bool pinned;
    } runs[] = {{"every processor", false}, {"two processors", true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        std::optional<Pinned> pinned;
        if (run.pinned) pinned.emplace(TwoProcessors());
        // A playback that hangs is ended, and fails, instead of holding up the suite.
        const Outcome played = Shell("timeout 60 " + Quoted(TALVERN_TOOL_PATH) +
                                     " play rec.qvlt --password-file pw.txt");
        ASSERT_EQ(played.status, 0) << (played.status == 124 ? "hung; " : "") << played.err;
        EXPECT_EQ(PlayedSamples(played.err), input) << played.err;
    }
}

#endif  // TALVERN_HAVE_FFMPEG
