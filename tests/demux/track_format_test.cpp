/*
 * Checks how a TrackFormat turns one sample entry into media types and a sample handler. Parsed
 * lays a single entry in memory and parses it; the tests then walk the offered types by index,
 * read their format blocks and select one to see which handler it brings. Parse has to come first,
 * and Handler follows the latest SelectMediaType. Entries that break a rule are listed with the
 * exact text expected from the parse status. The last test checks the table from entry types to
 * format kinds without parsing an entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "demux/big_endian_audio_handler.h"
#include "demux/divx_handler.h"
#include "demux/h264_byte_stream_handler.h"
#include "demux/known_formats.h"
#include "demux/track_format.h"
#include "mp4base/box_type.h"
#include "support/memory_atom_reader.h"
#include "support/movie_image.h"
#include "support/test_media_sample.h"

namespace {

using movie_image::AvcC;
using movie_image::AvcRecord;
using movie_image::Esds;
using movie_image::SoundEntry;
using movie_image::VisualEntry;

// The lengths of these two sets, 5 and 3, enter the format length expected below, and bytes 1 and
// 3 of the first, 0x64 and 0x1F, are the profile and level expected there.
const std::vector<BYTE> kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC};
const std::vector<BYTE> kPps = {0x68, 0xEE, 0x3C};

// A sample entry parsed on its own.
struct Parsed {
    // The default of 400000 is in units of 100 ns: 40 ms a frame, or 25 frames/s.
    explicit Parsed(const BoxBuilder::Body& entry, LONGLONG avgTimePerFrame = 400000)
        : reader([&] {
              BoxBuilder b;
              entry(b);
              return b.Bytes();
          }()) {
        // The entry is the only box in the image, hence child 0 of the root. The outcome is kept
        // in status and ok instead of being asserted here, because the rejection tests need a
        // parse that fails.
        root = reader.Root();
        status = format.Parse(avgTimePerFrame, root->Child(0));
        ok = status.Ok();
    }
    // A fatal ASSERT needs a function returning void, so a refused index is only recorded here and
    // the caller goes on with an empty type.
    CMediaType Type(LONG index) {
        CMediaType type;
        EXPECT_TRUE(format.GetMediaType(&type, index)) << index;
        return type;
    }
    // Counts by asking for index 0, 1, 2 and so on until one is refused, so it relies on
    // GetMediaType returning false just past the last candidate.
    LONG Count() {
        CMediaType type;
        LONG n = 0;
        while (format.GetMediaType(&type, n)) ++n;
        return n;
    }
    template <class T>
    static const T& Block(const CMediaType& type) {
        // Nothing is checked here: the block must be at least as long as T, which is why tests
        // compare FormatLength first where the length matters. The reference points into the
        // type's own block and dies with the type.
        return *reinterpret_cast<const T*>(type.Format());
    }

    // Order matters: members are destroyed from the last to the first, so the format goes before
    // the atoms, and the atoms before the reader they read from.
    MemoryAtomReader reader;
    Demux::AtomPtr root;
    Demux::TrackFormat format;
    Demux::ParseStatus status;
    bool ok;
};

TEST(TrackFormat, AvcOffersLengthPrefixedAndByteStreamTypes) {
    Parsed p(VisualEntry("avc1", 640, 360, 24, AvcC(AvcRecord(3, kSps, kPps))));
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.format.IsVideo());
    ASSERT_EQ(p.Count(), 2);

    // The order of the candidates is part of what is tested: index 0 is the length-prefixed type,
    // index 1 the byte stream.
    CMediaType avc1 = p.Type(0);
    EXPECT_EQ(*avc1.Subtype(), MEDIASUBTYPE_AVC1);
    EXPECT_EQ(*avc1.FormatType(), FORMAT_MPEG2Video);
    // 2-byte length + SPS, 2-byte length + PPS behind the 132 fixed bytes.
    ASSERT_EQ(avc1.FormatLength(), 132u + 2 + 5 + 2 + 3);
    const auto& info = Parsed::Block<MPEG2VIDEOINFO>(avc1);
    EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
    EXPECT_EQ(info.hdr.bmiHeader.biWidth, 640);
    EXPECT_EQ(info.hdr.bmiHeader.biHeight, 360);
    EXPECT_EQ(info.hdr.bmiHeader.biCompression, MAKEFOURCC('a', 'v', 'c', '1'));
    EXPECT_EQ(info.dwProfile, 0x64u);
    EXPECT_EQ(info.dwLevel, 0x1Fu);
    // For AVC1 this field holds the size in bytes of the length in front of each NAL unit. An avcC
    // record stores that size less one, so the 3 given to AvcRecord comes out as 4.
    EXPECT_EQ(info.dwFlags, 4u);
    // dwSequenceHeader is declared with a single element but the data runs on behind it, so it is
    // read as bytes. The first 7 are the big-endian length 0, 5 and the 5 bytes of the first set.
    const BYTE* header = reinterpret_cast<const BYTE*>(info.dwSequenceHeader);
    EXPECT_EQ(std::vector<BYTE>(header, header + 7),
              (std::vector<BYTE>{0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC}));

    CMediaType h264 = p.Type(1);
    EXPECT_EQ(*h264.Subtype(), MEDIASUBTYPE_H264);
    // Exactly the bare structure: unlike the AVC1 type, this one carries no parameter sets behind
    // its header.
    ASSERT_EQ(h264.FormatLength(), sizeof(VIDEOINFOHEADER2));
    const auto& v2 = Parsed::Block<VIDEOINFOHEADER2>(h264);
    EXPECT_EQ(v2.rcSource.right, 640);
    EXPECT_EQ(v2.rcTarget.bottom, 360);
    // The ratio is the frame size as it stands, 640 to 360, not reduced to 16 to 9.
    EXPECT_EQ(v2.dwPictAspectRatioX, 640u);
    EXPECT_EQ(v2.dwPictAspectRatioY, 360u);

    // The same parsed entry serves both selections; the chosen type alone decides whether samples
    // go through the byte stream handler.
    ASSERT_TRUE(p.format.SelectMediaType(avc1));
    EXPECT_EQ(dynamic_cast<Demux::H264ByteStreamHandler*>(p.format.Handler()), nullptr);
    ASSERT_TRUE(p.format.SelectMediaType(h264));
    EXPECT_NE(dynamic_cast<Demux::H264ByteStreamHandler*>(p.format.Handler()), nullptr);
    // A type that is not a candidate is refused and leaves no handler.
    CMediaType other(&MEDIATYPE_Audio);
    EXPECT_FALSE(p.format.SelectMediaType(other));
    EXPECT_EQ(p.format.Handler(), nullptr);
}

TEST(TrackFormat, Mpeg4VideoOffersThreeSubtypesWithTheConfigBehind) {
    // Two start code prefixes 00 00 01 lie in these 11 bytes, at offsets 0 and 5. The second is
    // where the DivX header is expected to begin, which leaves it 6 bytes.
    std::vector<BYTE> config = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0x20, 0x08, 0x1F};
    Parsed p(VisualEntry("mp4v", 320, 240, 24, Esds(0x20, config)));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.Count(), 3);
    const GUID subtypes[] = {MEDIASUBTYPE_MP4V, MEDIASUBTYPE_DIVX, MEDIASUBTYPE_XVID};
    for (LONG i = 0; i < 3; ++i) {
        CMediaType type = p.Type(i);
        EXPECT_EQ(*type.Subtype(), subtypes[i]);
        // The config follows the 88 bytes of VIDEOINFOHEADER directly, so each block is 88 + 11 =
        // 99 bytes long.
        ASSERT_EQ(type.FormatLength(), 88u + config.size());
        const auto& info = Parsed::Block<VIDEOINFOHEADER>(type);
        // A subtype made from a FOURCC keeps the code in Data1, so the compression field has to
        // change along with the subtype.
        EXPECT_EQ(info.bmiHeader.biCompression, subtypes[i].Data1);
        // A row of 320 pixels at 24 bits takes 960 bytes, times 240 rows.
        EXPECT_EQ(info.bmiHeader.biSizeImage, 960u * 240);
        EXPECT_EQ(std::memcmp(type.Format() + 88, config.data(), config.size()), 0);
    }
    ASSERT_TRUE(p.format.SelectMediaType(p.Type(1)));
    auto* divx = dynamic_cast<Demux::DivxHandler*>(p.format.Handler());
    ASSERT_NE(divx, nullptr);
    // The header starts at the video object layer start code.
    EXPECT_EQ(divx->Header(), std::vector<BYTE>(config.begin() + 5, config.end()));
}

TEST(TrackFormat, UncompressedVideoMapsDvCodesAndFixesTheSampleSize) {
    Parsed p(VisualEntry("dvcp", 720, 480, 24));
    ASSERT_TRUE(p.ok);
    CMediaType type = p.Type(0);
    // The entry type is dvcp but the subtype offered is built from dvsd: the code is mapped, not
    // copied.
    EXPECT_EQ(*type.Subtype(), FourccSubtype(MAKEFOURCC('d', 'v', 's', 'd')));
    EXPECT_TRUE(type.IsFixedSize());
    // 24 bits are 3 bytes a pixel, so a frame is 720 * 3 * 480 = 1036800 bytes, taken from the
    // entry's size and depth.
    EXPECT_EQ(type.GetSampleSize(), 720u * 3 * 480);
    EXPECT_EQ(p.Count(), 1);
}

TEST(TrackFormat, AacRateAndChannelsComeFromTheAudioSpecificConfig) {
    Parsed p(SoundEntry("mp4a", 2, 16, 44100, Esds(0x40, std::vector<BYTE>{0x12, 0x10})));
    ASSERT_TRUE(p.ok);
    CMediaType type = p.Type(0);
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_RAW_AAC1);
    // WAVEFORMATEX takes 18 bytes and the 2 config bytes follow it. They are counted in cbSize,
    // and the first of them sits at offset 18.
    ASSERT_EQ(type.FormatLength(), 20u);
    const auto& wave = Parsed::Block<WAVEFORMATEX>(type);
    EXPECT_EQ(wave.wFormatTag, 0xFF);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.nChannels, 2);
    EXPECT_EQ(wave.cbSize, 2);
    EXPECT_EQ(type.Format()[18], 0x12);
}

TEST(TrackFormat, AacInAQuickTimeWaveBox) {
    // Here the esds is not a direct child of the entry but lies inside a wave box, behind a frma
    // box, and has to be found there.
    auto wave = [](BoxBuilder& b) {
        b.Box("wave", [](BoxBuilder& b) {
            b.Box("frma", [](BoxBuilder& b) { b.Type("mp4a"); });
            Esds(0x40, std::vector<BYTE>{0x11, 0x90})(b);
        });
    };
    // The last argument makes this a version 1 sound entry.
    Parsed p(SoundEntry("mp4a", 2, 16, 48000, wave, 1));
    ASSERT_TRUE(p.ok);
    // The temporary type lives until the end of the full expression, so reading a field through
    // the reference is fine here; keeping the reference would not be.
    EXPECT_EQ(Parsed::Block<WAVEFORMATEX>(p.Type(0)).nSamplesPerSec, 48000u);
}

TEST(TrackFormat, Mp3WithoutDecoderInfoUsesTheEntryWaveFormat) {
    Parsed p(SoundEntry("mp4a", 2, 16, 44100, Esds(0x6B, std::nullopt)));
    ASSERT_TRUE(p.ok);
    // The entry type is mp4a as for AAC, so the kind must come from the object type in the esds:
    // 0x6B gives MP3, while 0x40 is AAC in the tests above. Missing decoder info is allowed for
    // MP3, whereas the AacWithoutDecoderInfo case below is refused.
    EXPECT_EQ(p.format.Kind(), Demux::kMp3Audio);
    CMediaType type = p.Type(0);
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_MPEG2_AUDIO);
    const auto& wave = Parsed::Block<WAVEFORMATEX>(type);
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    // With no decoder info to read, rate and channels can only be those of the sound entry.
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.nChannels, 2);
}

TEST(TrackFormat, PcmEntriesBuildTheirWaveFormat) {
    struct Case {
        const char* type;
        WORD bits;
        bool swapped;
    };
    for (const Case& c :
         {Case{"twos", 16, true}, Case{"sowt", 16, false}, Case{"in24", 24, false}}) {
        char code[5] = {c.type[0], c.type[1], c.type[2], c.type[3], 0};
        // Each entry states 16 bits, in24 included, so the 24 expected for in24 has to follow from
        // the entry type.
        Parsed p(SoundEntry(code, 2, 16, 48000));
        ASSERT_TRUE(p.ok) << c.type;
        CMediaType type = p.Type(0);
        EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_PCM) << c.type;
        const auto& wave = Parsed::Block<WAVEFORMATEX>(type);
        EXPECT_EQ(wave.wBitsPerSample, c.bits) << c.type;
        // For in24 a block is 2 * 24 / 8 = 6 bytes, and a second takes 48000 * 6 = 288000.
        EXPECT_EQ(wave.nBlockAlign, 2 * c.bits / 8) << c.type;
        EXPECT_EQ(wave.nAvgBytesPerSec, 48000u * 2 * c.bits / 8) << c.type;
        ASSERT_TRUE(p.format.SelectMediaType(type));
        // Of these three only twos, stored big-endian, may get the handler for big-endian sound;
        // the test fails both when it is lacking and when it is given to another type.
        EXPECT_EQ(dynamic_cast<Demux::BigEndianAudioHandler*>(p.format.Handler()) != nullptr,
                  c.swapped)
            << c.type;
    }
}

// Earlier builds wrote "lpcm" in version 0, this one in version 2: the esds after either
// body carries the stream's WAVEFORMATEX.
TEST(TrackFormat, LpcmOfEitherVersionTakesTheWaveFormatFromItsEsds) {
    // Six channels of 3 bytes make a block of 18. The entry below says 16 bits and a rate of 0, so
    // 24 bits and 96000 can only have come from the esds.
    WAVEFORMATEX six{WAVE_FORMAT_PCM, 6, 96000, 96000 * 18, 18, 24, 0};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&six);
    const std::vector<BYTE> info(bytes, bytes + sizeof(six));
    for (DWORD version : {0u, 2u}) {
        Parsed p(SoundEntry("lpcm", 6, 16, 0, Esds(0xC0, info), version));
        ASSERT_TRUE(p.ok) << version;
        ASSERT_EQ(p.Count(), 1) << version;
        // Copied by value because the type returned by p.Type(0) is gone after this statement, and
        // a reference into its block would dangle.
        const WAVEFORMATEX wave = Parsed::Block<WAVEFORMATEX>(p.Type(0));
        EXPECT_EQ(wave.nSamplesPerSec, 96000u) << version;
        EXPECT_EQ(wave.nChannels, 6) << version;
        EXPECT_EQ(wave.wBitsPerSample, 24) << version;
    }
}

TEST(TrackFormat, LpcmWithoutEsdsOffersNoType) {
    Parsed p(SoundEntry("lpcm", 2, 16, 48000));
    // Unlike mp4a, lpcm without an esds is no parse error: the entry is accepted and just has no
    // type to offer.
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.Count(), 0);
}

struct Rejected {
    // The name becomes part of the test's name, so it must be unique in the list and hold only
    // letters and digits.
    const char* name;
    BoxBuilder::Body entry;
    const char* reason;
};
// Lets the test framework print a case by its name; without it the struct would be shown as raw
// bytes.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << c.name;
}

class TrackFormatRejects : public testing::TestWithParam<Rejected> {};

TEST_P(TrackFormatRejects, Entry) {
    Parsed p(GetParam().entry);
    EXPECT_EQ(p.status.Text(), GetParam().reason);
}

// An esds box written byte by byte (payload after version and flags).
BoxBuilder::Body RawEsds(BYTE version, std::vector<BYTE> descriptor) {
    // The body runs after RawEsds has returned, so it captures version and descriptor by value.
    return [=](BoxBuilder& b) {
        b.FullBox("esds", version, 0, [&](BoxBuilder& b) { b.Bytes(descriptor); });
    };
}

// Each length must fit in what encloses it, not merely in the box. In the bytes {3, 5, 0, 1, 0, 4,
// 20} the ES descriptor has 5 bytes: the ID 0, 1, the flags 0, then tag 4 with length 20. Nothing
// is left for those 20, so the decoder config is refused. In the length that never ends, the top
// bit of 0x80 says that another length byte follows, and four such bytes in a row are refused. The
// avcC cases work alike: a set announced as 0x00, 0x09 has only 2 bytes behind it.
INSTANTIATE_TEST_SUITE_P(
    Entries, TrackFormatRejects,
    testing::Values(
        Rejected{"UnknownType", VisualEntry("zzzz", 64, 64),
                 "stsd entry 'zzzz' is not a format the reader knows"},
        Rejected{"ShortVisualEntry",
                 [](BoxBuilder& b) { b.Box("avc1", [](BoxBuilder& b) { b.Zeros(60); }); },
                 "avc1 ends before its visual sample entry fields"},
        Rejected{"ShortSoundEntry",
                 [](BoxBuilder& b) { b.Box("twos", [](BoxBuilder& b) { b.Zeros(20); }); },
                 "twos ends before its sound sample entry fields"},
        Rejected{"AvcWithoutAvcC", VisualEntry("avc1", 64, 64), "avcC is missing"},
        Rejected{"Jvt1WithoutEsds", VisualEntry("jvt1", 64, 64), "esds is missing"},
        Rejected{"AvcCShorterThanItsCounts",
                 VisualEntry("avc1", 64, 64, 24, AvcC({1, 0x64, 0, 0x1F, 0xFF})),
                 "avcC ends before its parameter set counts"},
        Rejected{"AvcCSetLengthCut",  // one SPS announced, one byte of its length present
                 VisualEntry("avc1", 64, 64, 24, AvcC({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0x00})),
                 "avcC sequence parameter set runs past the box"},
        Rejected{"AvcCSetPastItsEnd",  // SPS of 9, 2 present
                 VisualEntry("avc1", 64, 64, 24,
                             AvcC({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0x00, 0x09, 0x67, 0x64})),
                 "avcC sequence parameter set 9 runs past the box"},
        Rejected{
            "AvcCWithoutPictureSetCount",
            VisualEntry("avc1", 64, 64, 24, AvcC({1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0x00, 0x01, 0x67})),
            "avcC ends before its picture parameter set count"},
        Rejected{"Mp4vWithoutEsds", VisualEntry("mp4v", 64, 64), "esds is missing"},
        Rejected{"AacWithoutEsds", SoundEntry("mp4a", 2, 16, 44100), "esds is missing"},
        Rejected{"AacWithoutDecoderInfo",
                 SoundEntry("mp4a", 2, 16, 44100, Esds(0x40, std::nullopt)),
                 "esds decoder specific info is missing"},
        Rejected{"AacWithOneByteConfig",
                 SoundEntry("mp4a", 2, 16, 44100, Esds(0x40, std::vector<BYTE>{0x12})),
                 "esds decoder specific info length 1 is out of range"},
        Rejected{"EsdsVersion1", SoundEntry("mp4a", 2, 16, 44100, RawEsds(1, {3, 0})),
                 "esds version 1 is not defined"},
        Rejected{
            "EsdsWithoutVersion",
            VisualEntry("mp4v", 64, 64, 24,
                        [](BoxBuilder& b) { b.Box("esds", [](BoxBuilder& b) { b.Zeros(3); }); }),
            "esds ends before its version"},
        Rejected{"EsdsWithoutEsDescriptor", VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {})),
                 "esds ends before its ES descriptor"},
        Rejected{"EsDescriptorWithoutFlags",  // ES of 2 bytes: its ID, no flags
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 2, 0, 1})),
                 "esds ES descriptor flags runs past the box"},
        Rejected{"UrlLengthPastTheEsDescriptor",  // the URL flag set on the last byte
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 3, 0, 1, 0x40})),
                 "esds URL length runs past the box"},
        Rejected{"EmptyDecoderSpecificInfo",
                 VisualEntry("mp4v", 64, 64, 24, Esds(0x20, std::vector<BYTE>{})),
                 "esds decoder specific info length is 0"},
        Rejected{"EsdsNotAnEsDescriptor", VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {4, 0})),
                 "esds descriptor tag 4 is not supported"},
        Rejected{"EsDescriptorPastTheBox",  // claims 64 bytes, 3 present
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 0x40, 0, 1, 0})),
                 "esds ES descriptor runs past the box"},
        Rejected{"EsDescriptorLengthNeverEnds",
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 0x80, 0x80, 0x80, 0x80, 0x01})),
                 "esds ES descriptor runs past the box"},
        Rejected{"DecoderConfigPastTheEsDescriptor",  // ES of 5 bytes, config claims 20
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 5, 0, 1, 0, 4, 20})),
                 "esds decoder config runs past the box"},
        Rejected{"UrlPastTheEsDescriptor",  // URL of 200 bytes
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 4, 0, 1, 0x40, 200})),
                 "esds optional ES fields runs past the box"},
        Rejected{"EmptyDecoderConfig",
                 VisualEntry("mp4v", 64, 64, 24, RawEsds(0, {3, 5, 0, 1, 0, 4, 0})),
                 "esds decoder config length is 0"}),
    [](const testing::TestParamInfo<Rejected>& info) { return info.param.name; });

}  // namespace

namespace {

// An entry whose bytes cannot be read (the image ends inside it) is refused, not read from.
TEST(TrackFormat, UnreadableEntryIsRefused) {
    // The image has 40 bytes while the entry claims 100, so its header looks sound and only
    // reading it can fail.
    MemoryAtomReader reader(std::vector<BYTE>(40));
    Demux::Atom entry(&reader, 0, 100, Mp4::BoxType("avc1"), 8);
    Demux::TrackFormat format;
    EXPECT_EQ(format.Parse(400000, &entry).Text(), "avc1 is missing");
    // The type avc1 belongs to a video row, but a refused parse must not leave that behind.
    EXPECT_FALSE(format.IsVideo());
}

// What each sample-entry type is read as, as every earlier build read it: moving a type to
// another row, or a row's video flag, would change what stored files play as (and name
// their pins "Audio").
TEST(KnownFormats, EachEntryTypeKeepsItsKind) {
    using Demux::FormatKind;
    // Each code is four characters and a closing zero; trailing spaces, as in "rle " and "raw ",
    // belong to the type.
    const struct {
        char code[5];
        FormatKind kind;
        bool video;
    } expected[] = {
        {"mp4v", Demux::kMpeg4Video, true},        {"avc1", Demux::kH264Video, true},
        {"jvt1", Demux::kH264Video, true},         {"hvc1", Demux::kHevcVideo, true},
        {"hev1", Demux::kHevcVideo, true},         {"s263", Demux::kH263Video, true},
        {"M263", Demux::kH263Video, true},         {"rle ", Demux::kUncompressedVideo, true},
        {"I420", Demux::kUncompressedVideo, true}, {"YUY2", Demux::kUncompressedVideo, true},
        {"dvc ", Demux::kUncompressedVideo, true}, {"dvcp", Demux::kUncompressedVideo, true},
        {"dvsd", Demux::kUncompressedVideo, true}, {"dvh5", Demux::kUncompressedVideo, true},
        {"dvhq", Demux::kUncompressedVideo, true}, {"dvhd", Demux::kUncompressedVideo, true},
        {"mpg2", Demux::kMpeg2Video, true},        {"xdvc", Demux::kMpeg2Video, true},
        {"xdv3", Demux::kMpeg2Video, true},        {"mp4a", Demux::kAacAudio, false},
        {"twos", Demux::kWaveAudio, false},        {"sowt", Demux::kWaveAudio, false},
        {"in24", Demux::kWaveAudio, false},        {"in32", Demux::kWaveAudio, false},
        {"raw ", Demux::kWaveAudio, false},        {"lpcm", Demux::kWaveAudio, false},
        {"alaw", Demux::kWaveAudio, false},        {"ulaw", Demux::kWaveAudio, false},
        {"samr", Demux::kWaveAudio, false},        {"samw", Demux::kWaveAudio, false},
    };
    for (const auto& e : expected) {
        const Demux::EntryType* type = nullptr;
        // The row is returned, and the entry that matched comes back through the second argument,
        // which may be null, as the last lookup below shows.
        const Demux::FormatRow* row = Demux::FindFormat(Mp4::BoxType(e.code), &type);
        ASSERT_NE(row, nullptr) << e.code;
        EXPECT_EQ(row->kind, e.kind) << e.code;
        EXPECT_EQ(row->video, e.video) << e.code;
        EXPECT_STREQ(type->code, e.code);
    }
    // One row per kind, and a type the table lists twice would never reach its second row.
    std::set<std::string> codes;
    for (const Demux::FormatRow& row : Demux::KnownFormats()) {
        // Addresses are compared, so RowOf must point into the very table KnownFormats returns. It
        // yields one row per kind, so a second row of the same kind fails here.
        EXPECT_EQ(Demux::RowOf(row.kind), &row) << row.codec;
        for (const Demux::EntryType& type : row.entries)
            EXPECT_TRUE(codes.insert(type.code).second) << type.code;
    }
    EXPECT_EQ(Demux::FindFormat(Mp4::BoxType("zzzz"), nullptr), nullptr);
    // No entry type listed above leads to MP3, since it is recognised from an esds, yet the kind
    // needs a row of its own.
    EXPECT_FALSE(Demux::RowOf(Demux::kMp3Audio)->video);
}

}  // namespace
