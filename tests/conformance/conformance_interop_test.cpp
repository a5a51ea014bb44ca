// Input shapes as cameras, editors and ffmpeg make them, each recorded with `talvern record`
// and judged three ways: ffmpeg decodes the decrypted image to the input's pictures and
// sound at the input's presentation times; what `talvern play -o` writes decodes to the
// same; and the times `talvern play --trace` reports lie within one sample of the exact
// times, over the whole file and after a `--start`. One line of the table is one shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "conformance/media_probe.h"
#include "support/scoped_registry.h"

#ifndef TALVERN_TOOL_PATH
#error "the conformance rows need TALVERN_TOOL_PATH"
#endif

namespace {

struct Row {
    const char* name;
    // ffmpeg arguments that write the input; its last word is the file recorded.
    const char* make;
    // Applied to the input's sound before comparing, when the recording is meant to
    // differ from a plain decode (a gap in the time stamps is played as silence).
    const char* inputSoundFilter = "";
    // Why the row does not pass yet; the row is then skipped.
    const char* pending = nullptr;
};

// Sources: a moving test picture, and sound that never repeats (a rising tone), so that
// a piece of it can only be found at one place.
#define PICTURE(size, rate, seconds) \
    "-f lavfi -i testsrc2=size=" size ":rate=" rate ":duration=" seconds " "
#define SOUND(rate, seconds)                                                                 \
    "-f lavfi -i aevalsrc='0.4*sin(2*PI*(300+200*t)*t)|0.3*sin(2*PI*(500+150*t)*t)':s=" rate \
    ":d=" seconds " "

// clang-format off
const Row kRows[] = {
    {"Pcm8Unsigned8k", SOUND("8000", "2") "-c:a pcm_u8 in.wav"},
    {"Pcm16Le22k", SOUND("22050", "2") "-c:a pcm_s16le in.wav"},
    {"Pcm24Le44k", SOUND("44100", "2") "-c:a pcm_s24le in.wav"},
    {"Pcm32Le48k", SOUND("48000", "2") "-c:a pcm_s32le in.wav"},
    {"Pcm8Unsigned48k", SOUND("48000", "2") "-c:a pcm_u8 in.wav"},
    {"Pcm16Le8k", SOUND("8000", "2") "-c:a pcm_s16le in.wav"},
    {"Pcm24Le22k", SOUND("22050", "2") "-c:a pcm_s24le in.wav"},
    {"Pcm32Le44k", SOUND("44100", "2") "-c:a pcm_s32le in.wav"},
    {"Pcm16Be44k", SOUND("44100", "2") "-c:a pcm_s16be in.mov"},
    {"Pcm24Be48k", SOUND("48000", "2") "-c:a pcm_s24be in.mov"},
    {"Pcm32Be22k", SOUND("22050", "2") "-c:a pcm_s32be in.mov"},
    {"Pcm8Signed8k", SOUND("8000", "2") "-c:a pcm_s8 in.mov"},
    {"Pcm8Unsigned22k", SOUND("22050", "2") "-c:a pcm_u8 in.wav"},
    {"Pcm8Unsigned44k", SOUND("44100", "2") "-c:a pcm_u8 in.wav"},
    {"Pcm16Le44k", SOUND("44100", "2") "-c:a pcm_s16le in.wav"},
    {"Pcm16Le48k", SOUND("48000", "2") "-c:a pcm_s16le in.wav"},
    {"Pcm24Le8k", SOUND("8000", "2") "-c:a pcm_s24le in.wav"},
    {"Pcm24Le48k", SOUND("48000", "2") "-c:a pcm_s24le in.wav"},
    {"Pcm32Le8k", SOUND("8000", "2") "-c:a pcm_s32le in.wav"},
    {"Pcm32Le22k", SOUND("22050", "2") "-c:a pcm_s32le in.wav"},
    {"Pcm16Be8k", SOUND("8000", "2") "-c:a pcm_s16be in.mov"},
    {"Pcm16Be22k", SOUND("22050", "2") "-c:a pcm_s16be in.mov"},
    {"Pcm16Be48k", SOUND("48000", "2") "-c:a pcm_s16be in.mov"},
    {"Pcm24Be8k", SOUND("8000", "2") "-c:a pcm_s24be in.mov"},
    {"Pcm24Be22k", SOUND("22050", "2") "-c:a pcm_s24be in.mov"},
    {"Pcm24Be44k", SOUND("44100", "2") "-c:a pcm_s24be in.mov"},
    {"Pcm32Be8k", SOUND("8000", "2") "-c:a pcm_s32be in.mov"},
    {"Pcm32Be44k", SOUND("44100", "2") "-c:a pcm_s32be in.mov"},
    {"Pcm32Be48k", SOUND("48000", "2") "-c:a pcm_s32be in.mov"},
    {"Pcm8Signed22k", SOUND("22050", "2") "-c:a pcm_s8 in.mov"},
    {"Pcm8Signed44k", SOUND("44100", "2") "-c:a pcm_s8 in.mov"},
    {"Pcm8Signed48k", SOUND("48000", "2") "-c:a pcm_s8 in.mov"},
    {"Pcm24Le6ch96k", SOUND("96000", "2") "-af \"pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1\" -c:a pcm_s24le in.wav"},
    {"Pcm16Le4ch48k", SOUND("48000", "2") "-af \"pan=quad|c0=c0|c1=c1|c2=c1|c3=c0\" -c:a pcm_s16le in.wav"},
    {"H264At25NoBFrames", PICTURE("160x120", "25", "2") "-c:v libx264 -bf 0 in.mp4"},
    {"H264At24WithBFrames", PICTURE("160x120", "24", "2") "-c:v libx264 -bf 2 in.mkv"},
    {"H264At60PyramidBFrames", PICTURE("160x120", "60", "2") "-c:v libx264 -bf 3 -x264-params b-pyramid=normal in.mp4"},
    {"H264At100InMpegTs", PICTURE("160x120", "100", "2") "-c:v libx264 -bf 3 in.ts"},
    {"H264At120WithBFrames", PICTURE("160x120", "120", "2") "-c:v libx264 -bf 2 in.mkv"},
    {"H264BFramesStartLate", PICTURE("160x120", "25", "3") "-c:v libx264 -bf 2 -force_key_frames 'expr:lt(n,12)' in.mp4"},
    {"H264OpenGopCut", PICTURE("160x120", "25", "4") "-c:v libx264 -bf 3 -x264-params open_gop=1:keyint=25:scenecut=0 whole.ts && ffmpeg -v error -y -ss 1.3 -i whole.ts -c copy in.ts"},
    {"HevcInMp4WithBFrames", PICTURE("160x120", "25", "2") "-c:v libx265 -x265-params log-level=error:bframes=3 in.mp4"},
    {"Hevc10BitInMkv", PICTURE("160x120", "30", "2") "-c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=error:bframes=2 in.mkv"},
    {"HevcAnnexBInMpegTs", PICTURE("176x144", "50", "2") "-c:v libx265 -x265-params log-level=error:bframes=4:b-pyramid=1 in.ts"},
    {"HevcWithAacInMov", PICTURE("160x120", "24", "2") SOUND("48000", "2") "-c:v libx265 -x265-params log-level=error -c:a aac in.mov"},
    {"HevcResolutionChangeInMpegTs", PICTURE("160x120", "25", "1") "-c:v libx265 -x265-params log-level=error:bframes=0 a.h265 && ffmpeg -nostdin -hide_banner -loglevel error -y " PICTURE("176x144", "25", "1") "-c:v libx265 -x265-params log-level=error:bframes=0 b.h265 && cat a.h265 b.h265 > ab.h265 && ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +genpts -framerate 25 -i ab.h265 -c copy in.ts"},
    {"Mpeg4Part2At30", PICTURE("176x144", "30", "2") "-c:v mpeg4 -q:v 4 in.mp4"},
    {"Mpeg4Part2BFrames", PICTURE("176x144", "25", "2") "-c:v mpeg4 -q:v 4 -bf 2 in.mp4"},
    {"AacWithPrimingInMp4", PICTURE("160x120", "25", "2") SOUND("44100", "2") "-c:v libx264 -c:a aac in.mp4"},
    {"AudioWithAGap", SOUND("44100", "3") "-af \"aselect='not(between(t,1,1.5))',asetpts=PTS\" -c:a pcm_s16le in.mkv", "aresample=async=1"},
    {"ThreeLanguages", SOUND("48000", "1") SOUND("44100", "1") SOUND("22050", "1") "-map 0 -map 1 -map 2 -c:a pcm_s16le -metadata:s:a:1 language=eng -metadata:s:a:2 language=fra in.mkv"},
    {"Tone60sAt44k", PICTURE("64x48", "25", "60") SOUND("44100", "60") "-c:v libx264 -preset ultrafast -c:a pcm_s16le in.mkv"},
};
// clang-format on

constexpr char kPassword[] = "--password-file pw.txt";
constexpr long long kUnitsPerSecond = 10000000;
// One tick of the video timescale, rounded up.
constexpr long long kVideoTolerance = kUnitsPerSecond / 90000 + 1;

std::string LastWord(const std::string& text) {
    return text.substr(text.rfind(' ') + 1);
}

// |actual - expected| <= tolerance, reported once: loops stop at the first miss.
bool Near(long long actual, long long expected, long long tolerance, const std::string& what) {
    const bool near = actual >= expected - tolerance && actual <= expected + tolerance;
    EXPECT_TRUE(near) << what << ": " << actual << " instead of " << expected << " (within "
                      << tolerance << ")";
    return near;
}

// The fields of one `--trace` line.
struct Traced {
    std::string pin;
    long long start = 0;
    long long size = 0;
    bool sync = false;
    bool preroll = false;
};

std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\": ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const size_t from = at + marker.size();
    if (line[from] == '"') return line.substr(from + 1, line.find('"', from + 1) - from - 1);
    return line.substr(from, line.find_first_of(",}", from) - from);
}

// The samples (not events) of one pin.
std::vector<Traced> TracedSamples(const std::string& text, const std::string& pin) {
    std::vector<Traced> samples;
    for (const std::string& line : Lines(text)) {
        if (line.empty() || line[0] != '{' || Field(line, "pin") != pin) continue;
        if (!Field(line, "event").empty()) continue;
        Traced t;
        t.pin = pin;
        t.start = std::atoll(Field(line, "start_100ns").c_str());
        t.size = std::atoll(Field(line, "size").c_str());
        t.sync = Field(line, "sync") == "true";
        t.preroll = Field(line, "preroll") == "true";
        samples.push_back(t);
    }
    return samples;
}

// The fields of a WAVE file that the checks use.
struct Wave {
    long long rate = 0;
    long long blockAlign = 0;
    std::vector<BYTE> data;
};

Wave ReadWave(const std::filesystem::path& path) {
    const std::vector<BYTE> bytes = ReadWholeFile(path);
    Wave w;
    auto u32 = [&](size_t at) {
        return static_cast<long long>(bytes[at]) | static_cast<long long>(bytes[at + 1]) << 8 |
               static_cast<long long>(bytes[at + 2]) << 16 |
               static_cast<long long>(bytes[at + 3]) << 24;
    };
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at) + 4);
        const size_t size = static_cast<size_t>(u32(at + 4));
        if (id == "fmt " && at + 24 <= bytes.size()) {
            w.rate = u32(at + 12);
            w.blockAlign = bytes[at + 20] | bytes[at + 21] << 8;
        }
        if (id == "data") {
            const size_t end = std::min(bytes.size(), at + 8 + size);
            w.data.assign(bytes.begin() + static_cast<long>(at) + 8,
                          bytes.begin() + static_cast<long>(end));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// The sound codec that decodes every stored form exactly: integers into 32 bits, the
// rest as float.
std::string SampleCodecFor(const ProbedStream& s) {
    return s.codec.rfind("pcm_", 0) == 0 && s.codec.find('f') == std::string::npos ? "pcm_s32le"
                                                                                   : "pcm_f32le";
}

class Conformance : public ::testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg is not installed";
        if (GetParam().pending != nullptr) GTEST_SKIP() << GetParam().pending;
        WriteWholeFile(dir_.File("pw.txt"), {'s', 'e', 'c', 'r', 'e', 't'});
    }

    std::string Dir() const { return dir_.Path().string(); }
    bool Run(const std::string& command, std::string* out, std::string* err) {
        return RunIn(Dir(), command, out, err);
    }
    bool Talvern(const std::string& args, std::string* out, std::string* err) {
        return Run(Quoted(TALVERN_TOOL_PATH) + " " + args, out, err);
    }

    // Compares one video stream: pictures in order with their times, `zero` being the
    // input's time that the recording starts at.
    void CheckVideo(const std::string& input, const std::string& selector, int track,
                    long long zero, const std::string& trace, const std::string& traceAfter,
                    long long start);
    void CheckSound(const std::string& input, const ProbedStream& in, const std::string& selector,
                    int track, long long zero, const std::string& trace,
                    const std::string& traceAfter, long long start);

    ScopedRegistry registry_;
    TempDir dir_;
};

void Conformance::CheckVideo(const std::string& input, const std::string& selector, int track,
                             long long zero, const std::string& trace,
                             const std::string& traceAfter, long long start) {
    const std::vector<DecodedFrame> expected = DecodeFrames(Dir(), "", input, selector, "", "");
    ASSERT_FALSE(expected.empty()) << input;
    std::vector<long long> times;
    for (const DecodedFrame& f : expected) times.push_back(f.time - zero);

    // ffmpeg on the decrypted image: the same pictures at the same times.
    const std::vector<DecodedFrame> stored = DecodeFrames(Dir(), "", "rec.mp4", selector, "", "");
    ASSERT_EQ(stored.size(), expected.size()) << "pictures in the decrypted image";
    for (size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].hash, expected[i].hash) << "picture " << i;
        if (stored[i].hash != expected[i].hash ||
            !Near(stored[i].time, times[i], kVideoTolerance, "picture " + std::to_string(i)))
            break;
    }

    // What play -o wrote: the same pictures.
    const std::string stem = "play/video" + std::to_string(track);
    std::string file;
    for (const char* ext : {".h264", ".h265", ".m4v", ".y4m"})
        if (std::filesystem::exists(dir_.File(stem + ext))) file = stem + ext;
    ASSERT_FALSE(file.empty()) << "no file for track " << track;
    const std::vector<DecodedFrame> played = DecodeFrames(Dir(), "", file, "v:0", "", "");
    ASSERT_EQ(played.size(), expected.size()) << file;
    // ... and nothing a decoder has to throw away.
    EXPECT_EQ(VideoPackets(Dir(), file), static_cast<long long>(expected.size())) << file;
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].hash, expected[i].hash) << file << " picture " << i;
        if (played[i].hash != expected[i].hash) break;
    }

    // The traced times: every picture shown once, at its time. A leading picture whose
    // reference was cut away is delivered as preroll, for the decoder to drop.
    const std::string pin = "Video " + std::to_string(track);
    std::vector<Traced> samples = TracedSamples(trace, pin);
    std::erase_if(samples, [](const Traced& t) { return t.preroll; });
    ASSERT_EQ(samples.size(), times.size()) << pin;
    std::vector<long long> traced;
    for (const Traced& t : samples) traced.push_back(t.start);
    std::sort(traced.begin(), traced.end());
    std::vector<long long> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < traced.size(); ++i)
        if (!Near(traced[i], sorted[i], kVideoTolerance, pin + " sample " + std::to_string(i)))
            break;

    // After a start: from a key picture at or before it, each picture at its time less
    // the start, and every picture from the start on.
    samples = TracedSamples(traceAfter, pin);
    ASSERT_FALSE(samples.empty()) << pin << " after the start";
    EXPECT_TRUE(samples[0].sync);
    EXPECT_LE(std::min_element(samples.begin(), samples.end(),
                               [](const Traced& a, const Traced& b) { return a.start < b.start; })
                  ->start,
              kVideoTolerance);
    for (const Traced& t : samples) {
        const auto near =
            std::lower_bound(sorted.begin(), sorted.end(), t.start + start - kVideoTolerance);
        const bool found = near != sorted.end() && *near <= t.start + start + kVideoTolerance;
        EXPECT_TRUE(found) << pin << " after the start: no picture at " << t.start + start;
        if (!found) break;
    }
    const auto shown = std::count_if(samples.begin(), samples.end(),
                                     [](const Traced& t) { return t.start >= -kVideoTolerance; });
    const auto due = std::count_if(sorted.begin(), sorted.end(),
                                   [&](long long t) { return t >= start - kVideoTolerance; });
    EXPECT_EQ(shown, due) << pin << " pictures from the start on";
}

void Conformance::CheckSound(const std::string& input, const ProbedStream& in,
                             const std::string& selector, int track, long long zero,
                             const std::string& trace, const std::string& traceAfter,
                             long long start) {
    const std::string codec = SampleCodecFor(in);
    const std::string filter = GetParam().inputSoundFilter;
    const std::string expectedHash = SoundHash(Dir(), "", input, selector, codec, filter);
    ASSERT_FALSE(expectedHash.empty()) << input;
    const std::vector<DecodedFrame> expected =
        DecodeFrames(Dir(), "", input, selector, codec, filter);
    ASSERT_FALSE(expected.empty());
    long long expectedLength = 0;
    for (const DecodedFrame& f : expected) expectedLength += f.length;
    const long long first = expected.front().time - zero;
    const long long oneSample = (kUnitsPerSecond + in.rate - 1) / in.rate;

    // ffmpeg on the decrypted image: the same sound from the same time.
    EXPECT_EQ(SoundHash(Dir(), "", "rec.mp4", selector, codec, ""), expectedHash)
        << "sound of the decrypted image";
    const std::vector<DecodedFrame> stored =
        DecodeFrames(Dir(), "", "rec.mp4", selector, codec, "");
    ASSERT_FALSE(stored.empty());
    long long storedLength = 0;
    for (const DecodedFrame& f : stored) storedLength += f.length;
    EXPECT_EQ(storedLength, expectedLength) << "samples in the decrypted image";
    EXPECT_NEAR(stored.front().time, first, oneSample) << "first sound of the decrypted image";

    // What play -o wrote: the same sound.
    const std::string stem = "play/audio" + std::to_string(track);
    const bool wave = std::filesystem::exists(dir_.File(stem + ".wav"));
    const std::string file = stem + (wave ? ".wav" : ".aac");
    ASSERT_TRUE(std::filesystem::exists(dir_.File(file))) << file;
    const std::string pin = "Audio " + std::to_string(track);
    const std::vector<Traced> whole = TracedSamples(trace, pin);
    ASSERT_FALSE(whole.empty()) << pin;
    // An ADTS file cannot say that its first frames only prime the decoder (they are
    // delivered before time 0): they are decoded and cut, as a player of the file does.
    std::string cut;
    if (!wave && whole.front().start < 0) {
        const long long priming =
            (-whole.front().start * in.rate + kUnitsPerSecond / 2) / kUnitsPerSecond;
        cut = "atrim=start_sample=" + std::to_string(priming) +
              ":end_sample=" + std::to_string(priming + expectedLength);
    }
    EXPECT_EQ(SoundHash(Dir(), "", file, "a:0", codec, cut), expectedHash) << file;

    const std::vector<Traced> after = TracedSamples(traceAfter, pin);
    ASSERT_FALSE(after.empty()) << pin << " after the start";
    if (!wave) {
        // Compressed: the traced frames at the decoded frames' times.
        std::vector<long long> times;
        for (const DecodedFrame& f : stored) times.push_back(f.time);
        for (const std::vector<Traced>* samples : {&whole, &after}) {
            const long long shift = samples == &after ? start : 0;
            for (const Traced& t : *samples) {
                if (t.preroll || t.start + shift < first) continue;
                const auto near =
                    std::lower_bound(times.begin(), times.end(), t.start + shift - oneSample);
                const bool found = near != times.end() && *near <= t.start + shift + oneSample;
                EXPECT_TRUE(found) << pin << ": no frame at " << t.start + shift;
                if (!found) break;
            }
        }
        return;
    }

    // Raw sound: each traced piece at its first sample's exact time, counted from the
    // track's first time over the whole file.
    const Wave played = ReadWave(dir_.File(file));
    ASSERT_GT(played.blockAlign, 0);
    ASSERT_EQ(played.rate, in.rate);
    long long frames = 0;
    for (const Traced& t : whole) {
        const long long exact = first + frames * kUnitsPerSecond / in.rate;
        if (!Near(t.start, exact, oneSample, pin + " after " + std::to_string(frames) + " samples"))
            break;
        frames += t.size / played.blockAlign;
    }

    // After the start: find where the first piece delivered lies in the whole sound, then
    // every piece must sit at its exact time less the start, the first one holding it.
    const Wave resumed = ReadWave(dir_.File("after/audio" + std::to_string(track) + ".wav"));
    const size_t block = static_cast<size_t>(played.blockAlign);
    const size_t probe = 64 * block;
    // A window that is not silence (silence is found anywhere), from `skip` bytes on.
    size_t skip = 0;
    while (skip + probe <= resumed.data.size() &&
           std::all_of(resumed.data.begin() + static_cast<long>(skip),
                       resumed.data.begin() + static_cast<long>(skip + probe),
                       [&](BYTE b) { return b == resumed.data[skip]; }))
        skip += probe;
    ASSERT_LE(skip + probe, resumed.data.size()) << pin << ": too little sound after the start";
    long long at = -1;
    for (size_t offset = skip; offset + probe <= played.data.size(); offset += block) {
        if (std::equal(resumed.data.begin() + static_cast<long>(skip),
                       resumed.data.begin() + static_cast<long>(skip + probe),
                       played.data.begin() + static_cast<long>(offset))) {
            at = static_cast<long long>((offset - skip) / block);
            break;
        }
    }
    ASSERT_GE(at, 0) << pin << ": the sound after the start is not in the recording";
    frames = at;
    for (size_t i = 0; i < after.size(); ++i) {
        const long long exact = first + frames * kUnitsPerSecond / in.rate - start;
        if (!Near(after[i].start, exact, oneSample,
                  pin + " piece " + std::to_string(i) + " after the start"))
            break;
        frames += after[i].size / played.blockAlign;
        if (i == 0 && start > first) {
            EXPECT_LE(exact, oneSample) << pin << ": the sound starts after the start";
            EXPECT_GT(first + frames * kUnitsPerSecond / in.rate - start, 0) << pin;
        }
    }
}

TEST_P(Conformance, RecordingPlaysBackAsTheInput) {
    const Row& row = GetParam();
    std::string err;
    ASSERT_TRUE(
        Run(std::string("ffmpeg -hide_banner -loglevel error -y ") + row.make, nullptr, &err))
        << err;
    const std::string input = LastWord(row.make);
    ASSERT_TRUE(
        Talvern(std::string("record -y -o rec.qvlt ") + kPassword + " " + input, nullptr, &err))
        << err;
    ASSERT_TRUE(Talvern(std::string("decrypt ") + kPassword + " rec.qvlt rec.mp4", nullptr, &err))
        << err;

    const std::vector<ProbedStream> in = ProbeStreams(Dir(), input);
    const std::vector<ProbedStream> out = ProbeStreams(Dir(), "rec.mp4");
    ASSERT_EQ(out.size(), in.size()) << "tracks recorded";
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].type, in[i].type) << "track " << i + 1;
        EXPECT_EQ(out[i].language, in[i].language) << "track " << i + 1;
    }

    // The recording starts at the input's earliest time that is shown (times before 0,
    // such as encoder priming, are not).
    long long zero = -1;
    long long duration = 0;
    std::map<std::string, int> seen;
    std::vector<std::string> selectors;
    for (const ProbedStream& s : in) {
        const std::string selector =
            std::string(1, s.type[0]) + ":" + std::to_string(seen[s.type]++);
        selectors.push_back(selector);
        const std::vector<DecodedFrame> frames =
            DecodeFrames(Dir(), "", input, selector, SampleCodecFor(s), row.inputSoundFilter);
        ASSERT_FALSE(frames.empty()) << selector;
        const long long firstTime = std::max(0LL, frames.front().time);
        zero = zero < 0 ? firstTime : std::min(zero, firstTime);
        duration = std::max(duration, frames.back().time);
    }
    // A start between pictures and between pieces of sound, in whole microseconds as the
    // option is written.
    const long long start = (duration * 37 / 100) / 10 * 10 + 1230;

    std::string trace;
    ASSERT_TRUE(
        Talvern(std::string("play rec.qvlt ") + kPassword + " --trace -o play", &trace, &err))
        << err;
    std::string traceAfter;
    ASSERT_TRUE(Talvern(std::string("play rec.qvlt ") + kPassword + " --trace -o after --start " +
                            std::to_string(static_cast<double>(start) / kUnitsPerSecond),
                        &traceAfter, &err))
        << err;

    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(selectors[i]);
        const int track = static_cast<int>(i) + 1;
        if (in[i].type == "video") {
            CheckVideo(input, selectors[i], track, zero, trace, traceAfter, start);
        } else {
            CheckSound(input, in[i], selectors[i], track, zero, trace, traceAfter, start);
        }
    }
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Conformance, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
