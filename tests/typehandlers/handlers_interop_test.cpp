// Real encoder output of every recordable kind, recorded through its handler and the
// writer core into an encrypted file, decrypted and refereed by ffprobe and ffmpeg: the
// sample entry, sample count, channels and rate, duration, key frames, and decoded frames
// or audio equal to the source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "support/box_tree.h"
#include "support/encrypted_image.h"
#include "support/external_tools.h"
#include "support/ffprobe_checks.h"
#include "support/interop_recording.h"
#include "support/temp_dir.h"
#include "typehandlers/handler_fixtures.h"

#ifdef TALVERN_HAVE_FFMPEG

using namespace fixtures;

namespace {

constexpr GUID Fourcc(const char (&c)[5]) {
    return FourccSubtype(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}

struct InteropCase {
    const char* name;
    std::string source;  // ffmpeg arguments that make the source file, before its path
    std::string extension;
    std::function<CMediaType(const MediaStream&)> type;  // what upstream would connect with
    const char* entry;                                   // the sample entry type in stsd
    const char* codec;                                   // ffprobe's codec_name for our track
};

void PrintTo(const InteropCase& c, std::ostream* os) {
    *os << c.name;
}

CMediaType AnnexB(const MediaStream& s) {
    return VideoInfoType(Fourcc("H264"), s.width, s.height, 24, s.frameDuration);
}

// The source's avcC becomes the MPEG2VIDEOINFO sequence header: the SPS entries, then the
// PPS entries, each behind its 16-bit length.
CMediaType LengthPrefixed(const MediaStream& s) {
    const Bytes& avcC = s.extradata;
    Bytes sequence;
    size_t at = 6;
    for (int sets = avcC[5] & 0x1F, round = 0; round < 2; ++round) {
        for (int i = 0; i < sets; ++i) {
            const size_t length = size_t{2} + (avcC[at] << 8 | avcC[at + 1]);
            sequence.insert(sequence.end(), avcC.begin() + at, avcC.begin() + at + length);
            at += length;
        }
        if (round == 0) sets = avcC[at++];
    }
    return Mpeg2VideoType(Fourcc("AVC1"), avcC[1], avcC[3], (avcC[4] & 3) + 1, sequence, s.width,
                          s.height, s.frameDuration);
}

CMediaType Mpeg4Part2(const MediaStream& s) {
    return VideoInfoType(Fourcc("XVID"), s.width, s.height, 24, s.frameDuration);
}

CMediaType RawVideo(const GUID& subtype, WORD bits, const MediaStream& s) {
    CMediaType type = VideoInfoType(subtype, s.width, s.height, bits, s.frameDuration);
    type.SetSampleSize(static_cast<ULONG>(((s.width * bits + 31) / 32) * 4 * s.height));
    return type;
}

// Raw AAC carries its AudioSpecificConfig behind the WAVEFORMATEX; ADTS has none.
CMediaType Aac(const MediaStream& s) {
    return WaveType(0x00FF, static_cast<WORD>(s.channels), s.sampleRate, 16, s.extradata,
                    MEDIASUBTYPE_RAW_AAC1);
}

CMediaType Wave(WORD tag, const MediaStream& s) {
    const WORD bits = tag == WAVE_FORMAT_PCM ? static_cast<WORD>(s.bitsPerSample) : 8;
    return WaveType(tag, static_cast<WORD>(s.channels), s.sampleRate, bits, {}, FourccSubtype(tag));
}

// Six channels as a WAVEFORMATEXTENSIBLE behind a PCM tag.
CMediaType SixChannelPcm(const MediaStream& s) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = fixtures::Wave(WAVE_FORMAT_PCM, 6, s.sampleRate, 16, 22);
    x.Samples.wValidBitsPerSample = 16;
    x.dwChannelMask = 0x3F;
    x.SubFormat = MEDIASUBTYPE_PCM;
    return MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, StructBytes(x));
}

const std::string kPicture = "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 ";
const std::string kX264 = kPicture +
                          "-pix_fmt yuv420p -c:v libx264 -preset veryfast -x264-params "
                          "keyint=10:min-keyint=10:scenecut=0 ";

// A shell-quoted lavfi source with one tone per channel.
std::string Tones(const std::string& channels, int rate) {
    return "-f lavfi -i 'aevalsrc=" + channels + ":s=" + std::to_string(rate) + ":d=2' ";
}
const std::string kStereo = "sin(440*2*PI*t)|0.5*sin(660*2*PI*t)";
const std::string kSix =
    "sin(300*2*PI*t)|sin(400*2*PI*t)|sin(500*2*PI*t)|sin(600*2*PI*t)|sin(700*2*PI*t)|"
    "sin(800*2*PI*t)";

const InteropCase kCases[] = {
    {"h264_annexb", kX264 + "-bf 0 -f mpegts", "ts", AnnexB, "avc1", "h264"},
    {"h264_annexb_bframes", kX264 + "-bf 3 -f mpegts", "ts", AnnexB, "avc1", "h264"},
    {"h264_length_prefixed", kX264 + "-bf 3 -f mp4", "mp4", LengthPrefixed, "avc1", "h264"},
    {"mpeg4_part2", kPicture + "-c:v mpeg4 -g 12 -q:v 4 -f mpegts", "ts", Mpeg4Part2, "mp4v",
     "mpeg4"},
    {"yuy2", kPicture + "-pix_fmt yuyv422 -c:v rawvideo -f nut", "nut",
     [](const MediaStream& s) { return RawVideo(MEDIASUBTYPE_YUY2, 16, s); }, "YUY2", "rawvideo"},
    {"i420", kPicture + "-pix_fmt yuv420p -c:v rawvideo -f nut", "nut",
     [](const MediaStream& s) { return RawVideo(MEDIASUBTYPE_I420, 12, s); }, "I420", "rawvideo"},
    {"aac_adts", Tones(kStereo, 44100) + "-c:a aac -b:a 128k -f adts", "aac", Aac, "mp4a", "aac"},
    {"aac_raw_with_config", Tones(kStereo, 44100) + "-c:a aac -b:a 128k -f mp4", "m4a", Aac, "mp4a",
     "aac"},
    {"pcm_16_stereo_44k", Tones(kStereo, 44100) + "-c:a pcm_s16le -f wav", "wav",
     [](const MediaStream& s) { return Wave(WAVE_FORMAT_PCM, s); }, "sowt", "pcm_s16le"},
    {"pcm_6ch_48k", Tones(kSix, 48000) + "-c:a pcm_s16le -f wav", "wav", SixChannelPcm, "lpcm",
     "pcm_s16le"},
    {"pcm_96k", Tones(kStereo, 96000) + "-c:a pcm_s16le -f wav", "wav",
     [](const MediaStream& s) { return Wave(WAVE_FORMAT_PCM, s); }, "lpcm", "pcm_s16le"},
    {"pcm_24_6ch_96k", Tones(kSix, 96000) + "-c:a pcm_s24le -f wav", "wav",
     [](const MediaStream& s) { return Wave(WAVE_FORMAT_PCM, s); }, "lpcm", "pcm_s24le"},
    {"alaw_mono", Tones("sin(440*2*PI*t)", 8000) + "-c:a pcm_alaw -f wav", "wav",
     [](const MediaStream& s) { return Wave(WAVE_FORMAT_ALAW, s); }, "alaw", "pcm_alaw"},
    {"mulaw_mono", Tones("sin(440*2*PI*t)", 8000) + "-c:a pcm_mulaw -f wav", "wav",
     [](const MediaStream& s) { return Wave(WAVE_FORMAT_MULAW, s); }, "ulaw", "pcm_mulaw"},
};

// Pictures of mp4 sources are compared whole, whatever their edit list shifts. Their sound
// is compared as the edit list presents it: the encoder's priming samples, stamped before
// 0, are skipped by our recording's edit list as by the source's.
std::string SourceOptions(const InteropCase& c) {
    return c.extension == "mp4" || c.extension == "m4a" ? "-ignore_editlist 1" : "";
}

REFERENCE_TIME SourceDuration(const MediaStream& s) {
    REFERENCE_TIME first = s.packets.front().start;
    REFERENCE_TIME last = s.packets.front().stop;
    for (const MediaPacket& p : s.packets) {
        first = std::min(first, p.start);
        last = std::max(last, p.stop);
    }
    return last - first;
}

// One sample per packet, or for block-indexed sound one per audio frame.
size_t ExpectedSamples(const InteropCase& c, const MediaStream& s) {
    if (std::string(c.entry) != "sowt") return s.packets.size();
    const size_t bytes =
        std::accumulate(s.packets.begin(), s.packets.end(), size_t{0},
                        [](size_t n, const MediaPacket& p) { return n + p.data.size(); });
    return bytes / static_cast<size_t>(s.blockAlign);
}

class HandlerInterop : public testing::TestWithParam<InteropCase> {};

TEST_P(HandlerInterop, FfmpegReadsWhatTheHandlerWrote) {
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    av_log_set_level(AV_LOG_ERROR);
    const InteropCase& c = GetParam();
    TempDir dir;
    const std::string source = dir.File("source." + c.extension).string();
    std::string out;
    ASSERT_TRUE(RunCapture(
        "ffmpeg -v error -nostdin -y " + c.source + " " + Quoted(source) + " 2>&1", &out))
        << out;
    std::vector<MediaStream> streams;
    std::string error;
    ASSERT_TRUE(ReadMediaPackets(source, &streams, &error)) << error;
    ASSERT_EQ(streams.size(), 1u);
    const MediaStream& in = streams[0];
    ASSERT_FALSE(in.packets.empty());
    ASSERT_TRUE(std::all_of(in.packets.begin(), in.packets.end(), [](auto& p) { return p.timed; }));

    const CMediaType type = c.type(in);
    KeyedHandler keyed(u"interop password");
    const auto encrypted = dir.File("recorded.qvlt");
    const auto plain = dir.File("recorded.mp4");
    ASSERT_EQ(RecordPackets(streams, {&type}, encrypted, keyed), S_OK);
    ASSERT_EQ(DecryptFile(encrypted, keyed, plain), S_OK);

    const Bytes image = ReadWholeFile(plain);
    const auto stsd = FindBox(image, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    const auto stsz = FindBox(image, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    ASSERT_TRUE(stsd && stsz);
    const size_t entry = stsd->PayloadOffset() + 8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[entry + 4]), 4), c.entry);
    EXPECT_EQ(ReadU32(image, stsz->PayloadOffset() + 8), ExpectedSamples(c, in));

    ASSERT_TRUE(
        RunCapture("ffprobe -v error -select_streams 0 -show_entries "
                   "stream=codec_name,nb_frames,duration,channels,sample_rate "
                   "-of default=nw=1 " +
                       Quoted(plain.string()),
                   &out));
    EXPECT_EQ(ProbeValue(out, "codec_name"), c.codec) << out;
    EXPECT_EQ(ProbeValue(out, "nb_frames"), std::to_string(ExpectedSamples(c, in))) << out;
    const MediaPacket& first = in.packets.front();
    const REFERENCE_TIME frame = in.video ? in.frameDuration : first.stop - first.start;
    EXPECT_NEAR(std::stod("0" + ProbeValue(out, "duration")), SourceDuration(in) / 1e7,
                frame / 1e7 + 1e-6)
        << out;

    if (in.video) {
        const std::vector<bool> keys = KeyFlags(source, "v:0");
        EXPECT_GT(std::count(keys.begin(), keys.end(), true), 1);
        EXPECT_EQ(KeyFlags(plain.string(), "v:0"), keys);
        const std::vector<std::string> hashes = FrameHashes(plain.string(), "v:0");
        EXPECT_EQ(hashes.size(), 50u);
        EXPECT_EQ(hashes, FrameHashes(source, "v:0", SourceOptions(c)));
        return;
    }
    // Readers that take the channel count from the entry must find the real one.
    EXPECT_EQ(ProbeValue(out, "channels"), std::to_string(in.channels)) << out;
    // ... and the real rate, above 65535 too.
    EXPECT_EQ(ProbeValue(out, "sample_rate"), std::to_string(in.sampleRate)) << out;
    const std::string decoded = DecodedHash(plain.string(), "a:0", "");
    EXPECT_FALSE(decoded.empty());
    EXPECT_EQ(decoded, DecodedHash(source, "a:0", ""));
}

INSTANTIATE_TEST_SUITE_P(Streams, HandlerInterop, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#endif  // TALVERN_HAVE_FFMPEG
