// Real encoder output recorded through the movie writer into an encrypted file, decrypted,
// and read back by ffprobe and ffmpeg, which must see the same streams as in the source.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/encrypted_image.h"
#include "support/external_tools.h"
#include "support/ffprobe_checks.h"
#include "support/interop_recording.h"
#include "support/temp_dir.h"
#include "typehandlers/handler_fixtures.h"

#ifdef TALVERN_HAVE_FFMPEG

namespace {

// One stream the recording must hold. The codec is checked in the recorded file only, while packet
// counts are compared between source and recording.
struct ExpectedStream {
    const char* selector;  // in both files: "v:0", "a:0"
    const char* codec;
    bool countPackets;  // raw sound is regrouped into other packets by the reader
};

// One row of the test table. The output path is appended to the ffmpeg arguments, so they must end
// with output options; the type function is called once per source stream, which lets one row
// record several tracks.
struct InteropCase {
    const char* name;
    std::string generate;  // ffmpeg arguments that make the source, before its path
    const char* extension;
    // The media type each source stream is connected with.
    std::function<CMediaType(const MediaStream&)> type;
    std::vector<ExpectedStream> expected;
};

CMediaType AnnexBType(const MediaStream& s) {
    return fixtures::VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), s.width, s.height,
                                   24, s.frameDuration);
}

// Any codec other than AAC, A-law and mu-law gets tag 1, plain PCM, so a row with another sound
// codec needs its own branch here. AAC is given a fixed 16 bits instead of the stream's own value.
CMediaType WaveTypeOf(const MediaStream& s) {
    if (s.codec == "aac")
        return fixtures::WaveType(0x00FF, static_cast<WORD>(s.channels), s.sampleRate, 16);
    const WORD tag = s.codec == "pcm_alaw" ? 6 : s.codec == "pcm_mulaw" ? 7 : 1;
    return fixtures::WaveType(tag, static_cast<WORD>(s.channels), s.sampleRate,
                              static_cast<WORD>(s.bitsPerSample));
}

CMediaType TypeOf(const MediaStream& s) {
    return s.video ? AnnexBType(s) : WaveTypeOf(s);
}

// Inputs come before the encoder options, which apply to the output.
const std::string kVideoInput = "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 ";
// A key frame comes at least every 12 frames, so the 50 frames hold several and the key flag
// comparison sees both kinds. The trailing space keeps the options appended later apart.
const std::string kVideoCodec = "-pix_fmt yuv420p -c:v libx264 -g 12 ";

// In the interleaved row the first "-t 2" stands before the second input and limits that one; the
// second "-t 2" limits the output, and with it the video.
std::vector<InteropCase> Cases() {
    return {
        {"x264 Annex B without B-frames",
         kVideoInput + kVideoCodec + "-bf 0 -f mpegts",
         "ts",
         TypeOf,
         {{"v:0", "h264", true}}},
        {"x264 Annex B with B-frames",
         kVideoInput + kVideoCodec + "-bf 3 -f mpegts",
         "ts",
         TypeOf,
         {{"v:0", "h264", true}}},
        {"PCM 16-bit stereo 44.1 kHz",
         "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 2 -c:a pcm_s16le -f wav",
         "wav",
         TypeOf,
         {{"a:0", "pcm_s16le", false}}},
        {"x264 Annex B and ADTS AAC interleaved",
         kVideoInput + "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 " + kVideoCodec +
             "-bf 2 -c:a aac -ac 2 -f mpegts",
         "ts",
         TypeOf,
         {{"v:0", "h264", true}, {"a:0", "aac", true}}},
    };
}

// The end of the selected stream's last packet, counted from the earliest packet of all.
double SecondsFromMovieStart(const std::vector<MediaStream>& streams, const char* selector) {
    REFERENCE_TIME movieStart = 0;
    // Lets the first timed packet set the start even when it lies above 0. Without it, a source
    // starting at 1.4 s would keep 0 and its end would come out 1.4 s too late.
    bool first = true;
    for (const MediaStream& s : streams) {
        for (const MediaPacket& p : s.packets) {
            if (p.timed && (first || p.start < movieStart)) movieStart = p.start;
            if (p.timed) first = false;
        }
    }
    // Only the letter is read and the loop below stops at the first stream of that kind, so this
    // suits selectors with index 0.
    const bool video = selector[0] == 'v';
    REFERENCE_TIME end = 0;
    for (const MediaStream& s : streams) {
        if (s.video != video) continue;
        // The greatest stop is taken, not the last packet's: with B-frames, the last packet in
        // decoding order need not be the last shown.
        for (const MediaPacket& p : s.packets) end = std::max(end, p.timed ? p.stop : 0);
        break;
    }
    // Times are in 100 ns units: 20000000 becomes 2.0 s.
    return (end - movieStart) / 1e7;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InteropCase.
void PrintTo(const InteropCase& c, std::ostream* out) {
    *out << c.name;
}

class MovieWriterInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(MovieWriterInterop, FfmpegReadsWhatTheSourceHeld) {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    const InteropCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.File(std::string("source.") + c.extension).string();
    std::string out;
    // Redirecting stderr puts ffmpeg's messages into the captured text, which the failed assertion
    // then prints.
    ASSERT_TRUE(
        RunCapture("ffmpeg -v error -y " + c.generate + " " + Quoted(source) + " 2>&1", &out))
        << out;

    std::vector<MediaStream> streams;
    std::string error;
    ASSERT_TRUE(ReadMediaPackets(source, &streams, &error)) << error;
    std::vector<CMediaType> types;
    for (const MediaStream& s : streams) types.push_back(c.type(s));
    // Pointers are taken only once the vector of types is complete, as a growing vector would move
    // its elements and leave them dangling.
    std::vector<const AM_MEDIA_TYPE*> typePointers;
    for (const CMediaType& t : types) typePointers.push_back(&t);

    KeyedHandler keyed(u"interop password");
    const auto encrypted = dir.File("recorded.qvlt");
    const auto plain = dir.File("recorded.mp4");
    ASSERT_EQ(RecordPackets(streams, typePointers, encrypted, keyed), S_OK);
    ASSERT_EQ(DecryptFile(encrypted, keyed, plain), S_OK);

    for (const ExpectedStream& e : c.expected) {
        SCOPED_TRACE(e.selector);
        const ProbedStream ours = Probe(plain.string(), e.selector);
        const ProbedStream theirs = Probe(source, e.selector);
        ASSERT_TRUE(ours.read);
        EXPECT_EQ(ours.codec, e.codec);
        if (e.countPackets) {
            EXPECT_EQ(ours.packets, theirs.packets);
        }
        const bool video = e.selector[0] == 'v';
        // The tolerance is one frame: 0.04 s for video, about 0.021 s for sound, the length of
        // 1024 samples at 48 kHz.
        const double frame = video ? 1.0 / 25 : 1024.0 / 48000;
        // Our track lasts from the movie's start (a later track begins with an empty edit)
        // to its last sample's end.
        EXPECT_NEAR(ours.duration, SecondsFromMovieStart(streams, e.selector), frame + 1e-6)
            << "source: " << theirs.duration;
        if (video) {
            EXPECT_EQ(KeyFlags(plain.string(), e.selector), KeyFlags(source, e.selector));
            const std::vector<std::string> hashes = FrameHashes(plain.string(), e.selector);
            // 2 s at 25 fps. The count also keeps two empty lists from passing as equal below.
            EXPECT_EQ(hashes.size(), 50u);
            EXPECT_EQ(hashes, FrameHashes(source, e.selector));
        } else {
            EXPECT_EQ(DecodedHash(plain.string(), e.selector), DecodedHash(source, e.selector));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MovieWriterInterop, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<InteropCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "PCM 16-bit stereo 44.1 kHz" becomes "PCM_16_bit_stereo_44_1_kHz".
                             // Row names must still differ after this replacement.
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(ch) ? ch : '_';
                             return name;
                         });

}  // namespace

#endif  // TALVERN_HAVE_FFMPEG
