// Files that ffmpeg writes, stored with `talvern encrypt`, read back with `talvern info`
// and `talvern play`: every track opens, and its samples' positions, sizes, key frames,
// times and durations are the packets ffprobe reports, exactly. ffmpeg writes an edit list
// whose media time skips the B-frame delay or the encoder's priming samples; both apply it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "mp4base/reference_time.h"
#include "support/external_tools.h"
#include "support/play_trace.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the interop tests of the reader need TALVERN_TOOL_PATH"
#endif

namespace {

struct Sample {
    long long offset, size, time, duration;  // as sscanf reads them
    bool sync;
};

struct InfoTrack {
    std::string format;
    LONG timescale = 0;
    std::vector<Sample> samples;
};

// The tracks of `talvern info --json --samples` output.
std::vector<InfoTrack> ParseInfo(const std::string& json) {
    std::vector<InfoTrack> tracks;
    for (size_t at = json.find("{\"name\""); at != std::string::npos;
         at = json.find("{\"name\"", at + 1)) {
        InfoTrack t;
        size_t format = json.find("\"format\": \"", at) + 11;
        t.format = json.substr(format, json.find('"', format) - format);
        t.timescale = std::atoi(json.c_str() + json.find("\"timescale\": ", at) + 13);
        size_t end = json.find("]}", at);
        for (size_t s = json.find("{\"offset\"", at); s < end;
             s = json.find("{\"offset\"", s + 1)) {
            Sample sample{};
            char sync[6] = {};
            // A copy of the one object: sscanf measures the whole string it is given.
            const std::string object = json.substr(s, json.find('}', s) - s + 1);
            std::sscanf(object.c_str(),
                        "{\"offset\": %lld, \"size\": %lld, \"time_100ns\": %lld, "
                        "\"duration_100ns\": %lld, \"sync\": %5[a-z]",
                        &sample.offset, &sample.size, &sample.time, &sample.duration, sync);
            sample.sync = std::string(sync) == "true";
            t.samples.push_back(sample);
        }
        tracks.push_back(std::move(t));
    }
    return tracks;
}

struct Packet {
    LONGLONG pts, duration, size, pos;
    bool key;
};

// ffprobe's packets of each stream, in file order, and the streams' time bases.
bool Probe(const std::string& file, std::vector<std::vector<Packet>>* streams,
           std::vector<LONGLONG>* timeBases) {
    std::string out;
    if (!RunCapture(
            "ffprobe -v error -show_entries stream=index,time_base -of csv=p=0 " + Quoted(file),
            &out)) {
        return false;
    }
    for (const std::string& line : Lines(out)) {
        if (line.find("1/") == std::string::npos) continue;
        timeBases->push_back(std::atoll(line.c_str() + line.find("1/") + 2));
    }
    streams->assign(timeBases->size(), {});
    if (!RunCapture("ffprobe -v error -show_packets -show_entries "
                    "packet=stream_index,pts,duration,size,pos,flags "
                    "-of csv=p=0 " +
                        Quoted(file),
                    &out)) {
        return false;
    }
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
        if (fields.size() < 6 || fields[0].empty() ||
            !std::isdigit(static_cast<unsigned char>(fields[0][0])))
            continue;
        size_t stream = std::stoul(fields[0]);
        if (stream >= streams->size()) continue;
        (*streams)[stream].push_back({std::stoll(fields[1]), std::stoll(fields[2]),
                                      std::stoll(fields[3]), std::stoll(fields[4]),
                                      fields[5][0] == 'K'});
    }
    return true;
}

struct Case {
    const char* name;
    const char* encode;  // ffmpeg options after the inputs
    const char* extension;
    std::vector<std::string> formats;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ReaderInterop : public testing::TestWithParam<Case> {};

TEST_P(ReaderInterop, TracksMatchWhatFfprobeReads) {
    const Case& c = GetParam();
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg and ffprobe";
    TempDir dir;
    const std::string plain = dir.File(std::string("source.") + c.extension).string();
    std::string out;
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 2 " +
        std::string(c.encode) + " " + Quoted(plain) + " 2>&1";
    if (!RunCapture(make, &out)) GTEST_SKIP() << "ffmpeg cannot make this file here: " << out;
    const std::string tool = std::string("TALVERN_PW=interop '") + TALVERN_TOOL_PATH + "' ";
    const std::string encrypted = dir.File("stored.qvlt").string();
    ASSERT_TRUE(RunCapture(
        tool + "encrypt --password-env TALVERN_PW " + Quoted(plain) + " " + Quoted(encrypted),
        &out));
    std::string json;
    ASSERT_TRUE(RunCapture(
        tool + "info --password-env TALVERN_PW --json --samples " + Quoted(encrypted), &json));
    std::vector<InfoTrack> tracks = ParseInfo(json);

    std::vector<std::vector<Packet>> streams;
    std::vector<LONGLONG> timeBases;
    ASSERT_TRUE(Probe(plain, &streams, &timeBases));
    ASSERT_EQ(tracks.size(), c.formats.size()) << json;
    ASSERT_EQ(streams.size(), tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
        const InfoTrack& track = tracks[t];
        const std::vector<Packet>& packets = streams[t];
        EXPECT_EQ(track.format, c.formats[t]);
        ASSERT_EQ(track.timescale, timeBases[t]) << t;
        ASSERT_FALSE(packets.empty());
        // Times are ffprobe's positions (its edit list applied) converted to 100 ns, exactly:
        // each sample's own start, and durations that end where the next sample starts.
        auto toTime = [&](LONGLONG ticks) {
            return Mp4::ToReferenceTime(ticks, static_cast<LONG>(track.timescale));
        };
        // Packets group samples that lie back to back (raw sound is read a chunk at a time):
        // each packet is the run of samples from its position on.
        size_t s = 0;
        for (size_t p = 0; p < packets.size(); ++p) {
            ASSERT_LT(s, track.samples.size()) << t << " packet " << p;
            EXPECT_EQ(track.samples[s].offset, packets[p].pos) << t << " packet " << p;
            EXPECT_EQ(track.samples[s].sync, packets[p].key) << t << " packet " << p;
            EXPECT_EQ(track.samples[s].time, toTime(packets[p].pts)) << t << " packet " << p;
            LONGLONG size = 0, duration = 0;
            const LONGLONG end = packets[p].pos + packets[p].size;
            for (; s < track.samples.size() && track.samples[s].offset < end; ++s) {
                size += track.samples[s].size;
                duration += track.samples[s].duration;
            }
            EXPECT_EQ(size, packets[p].size) << t << " packet " << p;
            EXPECT_EQ(duration,
                      toTime(packets[p].pts + packets[p].duration) - toTime(packets[p].pts))
                << t << " packet " << p;
        }
        EXPECT_EQ(s, track.samples.size()) << t;
    }
}

// H.264 with pyramid B-frames as ffmpeg stores it (positive composition offsets behind an
// edit that skips the delay) and AAC with priming. From any start, the video begins at a key
// frame that plays at or before it and every frame that plays from the start on arrives;
// the sound begins with the frame before the one that holds the start, as preroll.
TEST(ReaderInteropSeeking, PlaysFromTheSeekPointByPresentationTime) {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "needs ffmpeg and ffprobe";
    // play loads the filter module registered; a fresh registry makes it the one built here.
    ScopedRegistry registry;
    TempDir dir;
    const std::string plain = dir.File("source.mp4").string();
    std::string out;
    if (!RunCapture("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                    "sine=frequency=440:sample_rate=44100 -t 4 -c:v libx264 -bf 3 -g 12 "
                    "-x264-params scenecut=0 -c:a aac " +
                        Quoted(plain) + " 2>&1",
                    &out))
        GTEST_SKIP() << "ffmpeg cannot make this file here: " << out;
    const std::string tool = std::string("TALVERN_PW=interop '") + TALVERN_TOOL_PATH + "' ";
    const std::string encrypted = dir.File("stored.qvlt").string();
    ASSERT_TRUE(RunCapture(
        tool + "encrypt --password-env TALVERN_PW " + Quoted(plain) + " " + Quoted(encrypted),
        &out));
    std::vector<std::vector<Packet>> streams;
    std::vector<LONGLONG> timeBases;
    ASSERT_TRUE(Probe(plain, &streams, &timeBases));
    ASSERT_EQ(streams.size(), 2u);
    std::set<LONGLONG> frames;
    for (const Packet& p : streams[0]) {
        frames.insert(Mp4::ToReferenceTime(p.pts, static_cast<LONG>(timeBases[0])));
    }
    constexpr LONGLONG kSecond = 10000000;
    for (LONGLONG start : {kSecond, 3 * kSecond / 2, 2 * kSecond + 100000, 3 * kSecond}) {
        SCOPED_TRACE(start);
        const std::string seconds = std::to_string(static_cast<double>(start) / kSecond);
        ASSERT_TRUE(RunCapture(tool + "play --password-env TALVERN_PW --trace --start " + seconds +
                                   " " + Quoted(encrypted),
                               &out));
        const std::vector<TraceLine> trace = ParseTrace(out);
        const std::vector<TraceLine> video = SamplesOf(trace, "Video 1");
        ASSERT_FALSE(video.empty());
        EXPECT_TRUE(video[0].sync);
        EXPECT_LE(video[0].start, 0);
        std::set<LONGLONG> played;
        for (const TraceLine& t : video) {
            played.insert(t.start + start);
            EXPECT_EQ(t.preroll, t.stop <= 0) << t.start;
        }
        for (auto f = frames.lower_bound(start); f != frames.end(); ++f) {
            EXPECT_TRUE(played.count(*f) == 1) << "frame at " << *f << " missing";
        }
        // One AAC frame of preroll, then the frame that holds the start.
        const std::vector<TraceLine> sound = SamplesOf(trace, "Audio 2");
        ASSERT_GE(sound.size(), 2u);
        EXPECT_TRUE(sound[0].preroll);
        EXPECT_EQ(sound[0].stop, sound[1].start);
        EXPECT_LE(sound[1].start, 0);
        EXPECT_GT(sound[1].stop, 0);
        EXPECT_FALSE(sound[1].preroll);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderInterop,
    testing::Values(
        Case{"H264WithBFramesAndAac", "-c:v libx264 -bf 2 -g 12 -c:a aac", "mp4", {"avc1", "mp4a"}},
        Case{"H264AndMp3", "-c:v libx264 -bf 0 -c:a libmp3lame", "mp4", {"avc1", "mp4a"}},
        Case{"Mpeg4Part2", "-map 0:v -c:v mpeg4 -g 10", "mp4", {"mp4v"}},
        Case{"BigEndianPcm", "-map 1:a -c:a pcm_s16be", "mov", {"twos"}},
        Case{"LittleEndianPcm", "-map 1:a -c:a pcm_s16le", "mov", {"sowt"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
