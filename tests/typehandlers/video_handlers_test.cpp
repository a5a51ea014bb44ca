/*
 * Compares the sample entries that video handlers write, byte by byte, for H.264, MPEG-4 Part 2
 * and uncompressed YUV input. Each test builds a media type, gets a handler from Create, stores
 * samples where the configuration depends on them, and then reads the entry through SampleEntry
 * and ChildPayload. The AVC1 cases with a length size take their avcC from the format block. The
 * start-code and DivX handlers gather theirs from the stream, so Store has to come before
 * SampleEntry. In the DivX case with bytes behind the header, those bytes win over the samples.
 */
#include <gtest/gtest.h>

#include "handler_fixtures.h"
#include "typehandlers/divx_handler.h"
#include "typehandlers/h264_byte_stream_handler.h"

using namespace fixtures;
using namespace Muxer;

namespace {

constexpr GUID Fourcc(const char (&c)[5]) {
    return FourccSubtype(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}

// An entry without child boxes ends exactly here, at 86 bytes.
constexpr size_t kVisualEntryChildren = 8 + 78;  // entry header + VisualSampleEntry body

// SPS and PPS entries as they sit in an MPEG2VIDEOINFO sequence header (16-bit lengths).
const Bytes kSpsEntry = {0x00, 0x08, 0x67, 0x64, 0x40, 0x28, 0xAC, 0xD9, 0x40, 0x78};
// avcC also puts a 16-bit length before each set, so these entries can stand unchanged in the
// expected records.
const Bytes kPpsEntry = {0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
const Bytes kSeiEntry = {0x00, 0x02, 0x06, 0x05};

// The sizes nest: avcC has 8 header bytes, 6 fixed bytes, the 10-byte SPS entry, a PPS count and
// the 6-byte PPS entry, 31 in all. With the 86 bytes before it the entry comes to 117, or 0x75.
TEST(VisualSampleEntry, Avc1EntryFieldByField) {
    auto handler =
        Create(Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 4, kSpsEntry + kPpsEntry, 1280, -720));
    ASSERT_NE(handler, nullptr);
    const Bytes expected =
        Bytes{
            0x00, 0x00, 0x00, 0x75, 'a', 'v', 'c', '1',  // 117-byte entry
            0,    0,    0,    0,    0,   0,              // reserved
            0x00, 0x01,                                  // data_reference_index
            0,    0,    0,    0,    0,   0,   0,   0,
            0,    0,    0,    0,    0,   0,   0,   0,  // pre_defined, reserved
            0x05, 0x00,                                // width 1280
            0x02, 0xD0,                                // height |-720|
            0x00, 0x48, 0x00, 0x00,                    // 72 dpi horizontal
            0x00, 0x48, 0x00, 0x00,                    // 72 dpi vertical
            0x00, 0x00, 0x00, 0x00,                    // reserved
            0x00, 0x01,                                // frame_count
        } +
        Bytes(32, 0) +  // compressorname
        Bytes{
            0x00, 0x18,                                  // depth
            0xFF, 0xFF,                                  // pre_defined -1
            0x00, 0x00, 0x00, 0x1F, 'a', 'v', 'c', 'C',  // 31-byte child
            0x01, 0x64, 0x40, 0x28,                      // version, profile, constraints, level
            0xFF, 0xE1,                                  // 4-byte lengths, one SPS
        } +
        kSpsEntry + Bytes{0x01} + kPpsEntry;
    EXPECT_EQ(SampleEntry(*handler), expected);
}

struct AvcConfigCase {
    const char* name;
    DWORD lengthSize;
    Bytes sequenceHeader;
    ULONG cutBlockBy;  // bytes removed from the end of the format block
    Bytes avcC;
};

void PrintTo(const AvcConfigCase& c, std::ostream* os) {
    *os << c.name;
}

// Byte 4 is six set bits plus the length size minus one: 0xFF for 4, 0xFD for 2, 0xFC for 1. Byte
// 5 is three set bits plus the SPS count, 0xE1 or 0xE0. The SEI entry between SPS and PPS is
// passed over. With the SPS cut by three bytes the count is 0, yet the constraint byte 0x40 still
// appears. Without a sequence header, profile 100 and level 40 come from the format block and the
// constraints are 0.
const AvcConfigCase kAvcConfigCases[] = {
    {"sps_and_pps", 4, kSpsEntry + kPpsEntry, 0,
     Bytes{0x01, 0x64, 0x40, 0x28, 0xFF, 0xE1} + kSpsEntry + Bytes{0x01} + kPpsEntry},
    {"two_byte_lengths", 2, kSpsEntry + kPpsEntry, 0,
     Bytes{0x01, 0x64, 0x40, 0x28, 0xFD, 0xE1} + kSpsEntry + Bytes{0x01} + kPpsEntry},
    {"sps_only", 4, kSpsEntry, 0,
     Bytes{0x01, 0x64, 0x40, 0x28, 0xFF, 0xE1} + kSpsEntry + Bytes{0x00}},
    {"pps_found_after_other_sets", 1, kSpsEntry + kSeiEntry + kPpsEntry, 0,
     Bytes{0x01, 0x64, 0x40, 0x28, 0xFC, 0xE1} + kSpsEntry + Bytes{0x01} + kPpsEntry},
    // cbSequenceHeader claims bytes the block does not hold: nothing is read past it.
    {"pps_cut_by_block_end", 4, kSpsEntry + kPpsEntry, 2,
     Bytes{0x01, 0x64, 0x40, 0x28, 0xFF, 0xE1} + kSpsEntry + Bytes{0x00}},
    {"sps_cut_by_block_end", 4, kSpsEntry, 3, Bytes{0x01, 0x64, 0x40, 0x28, 0xFF, 0xE0, 0x00}},
    {"no_sequence_header", 4, {}, 0, Bytes{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE0, 0x00}},
};

class H264HandlerConfiguration : public testing::TestWithParam<AvcConfigCase> {};

TEST_P(H264HandlerConfiguration, AvcCFromTheFormatBlock) {
    CMediaType type =
        Mpeg2VideoType(Fourcc("AVC1"), 100, 40, GetParam().lengthSize, GetParam().sequenceHeader);
    // The stated size shrinks while the sequence header length stays. Cutting two bytes leaves 68
    // EB of a PPS that claims four bytes, so it is left out and its count is 0.
    type.cbFormat -= GetParam().cutBlockBy;
    auto handler = Create(type);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(ChildPayload(SampleEntry(*handler), kVisualEntryChildren, "avcC"), GetParam().avcC);
}

INSTANTIATE_TEST_SUITE_P(Cases, H264HandlerConfiguration, testing::ValuesIn(kAvcConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Annex B access unit: AUD, SPS, PPS, IDR slice.
const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50};
const Bytes kPps = {0x68, 0xEE, 0x3C, 0xB0};
// The constants used here are defined above it because initialisation within one source file
// follows the order of definition.
const Bytes kIdrAccessUnit = Bytes{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1} + kSps + Bytes{0, 0, 0, 1} +
                             kPps + Bytes{0, 0, 1, 0x65, 0x88, 0x84, 0x00};

TEST(H264ByteStreamHandler, AvcCFromTheFirstParameterSetsOfTheStream) {
    auto handler = Create(VideoInfoType(Fourcc("H264"), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    const Stored stored = Store(*handler, kIdrAccessUnit);
    // Each unit costs four length bytes plus its own: AUD 2, SPS 8, PPS 4 and slice 4, which
    // includes its trailing zero.
    EXPECT_EQ(stored.reported, 6 + 12 + 8 + 8);
    const Bytes avcC =
        Bytes{0x01, 0x64, 0x00, 0x1F,    // version, profile 100, constraints, level 3.1
              0xFF, 0xE1, 0x00, 0x08} +  // 4-byte lengths, one SPS of 8 bytes
        kSps +
        Bytes{0x01, 0x00, 0x04} + kPps;
    // Profile, constraints and level are the SPS bytes after 0x67, here 64 00 1F, since a
    // VIDEOINFOHEADER has no fields for them.
    EXPECT_EQ(ChildPayload(SampleEntry(*handler), kVisualEntryChildren, "avcC"), avcC);
}

struct MissingSetsCase {
    const char* name;
    Bytes stream;
    Bytes avcC;
};

void PrintTo(const MissingSetsCase& c, std::ostream* os) {
    *os << c.name;
}

// A set the stream never carried is left out with a count of 0; without an SPS profile,
// constraints and level are 0.
const MissingSetsCase kMissingSetsCases[] = {
    {"nothing_seen", {0, 0, 1, 0x65, 0x88, 0x84}, {0x01, 0x00, 0x00, 0x00, 0xFF, 0xE0, 0x00}},
    {"pps_only", Bytes{0, 0, 1} + kPps,
     Bytes{0x01, 0x00, 0x00, 0x00, 0xFF, 0xE0, 0x01, 0x00, 0x04} + kPps},
    {"sps_only", Bytes{0, 0, 1} + kSps,
     Bytes{0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x08} + kSps + Bytes{0x00}},
};

class H264ByteStreamMissingSets : public testing::TestWithParam<MissingSetsCase> {};

// Even with a set absent its count byte is written, so a parser can still step through the record:
// with nothing seen it is seven bytes long.
TEST_P(H264ByteStreamMissingSets, AvcCStaysWellFormed) {
    auto handler = Create(VideoInfoType(Fourcc("H264"), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    (void)Store(*handler, GetParam().stream);
    EXPECT_EQ(ChildPayload(SampleEntry(*handler), kVisualEntryChildren, "avcC"), GetParam().avcC);
}

INSTANTIATE_TEST_SUITE_P(Cases, H264ByteStreamMissingSets, testing::ValuesIn(kMissingSetsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Input heights may be negative, which marks a top-down picture. The first case passes -480, and
// both the accessor and the entry have to give 480.
TEST(H264ByteStreamHandler, PictureSizeFromEachFormatTypeAndTopDownHeightIsMadePositive) {
    struct {
        CMediaType type;
        DWORD width, height;
    } cases[] = {
        {VideoInfoType(Fourcc("H264"), 640, -480, 24), 640, 480},
        {VideoInfo2Type(Fourcc("H264"), 1920, 1080, 24), 1920, 1080},
        {Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 0, {}, 1280, 720), 1280, 720},
    };
    for (auto& c : cases) {
        auto handler = Create(c.type);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->Width(), c.width);
        EXPECT_EQ(handler->Height(), c.height);
        const Bytes entry = SampleEntry(*handler);
        // Width sits 24 bytes into the entry body, behind 8 bytes of common fields and 16 of
        // reserved ones, with height right after it. Both are big-endian: 640 is 02 80, so 0x02 <<
        // 8 | 0x80.
        EXPECT_EQ(entry[8 + 24] << 8 | entry[8 + 25], static_cast<int>(c.width));
        EXPECT_EQ(entry[8 + 26] << 8 | entry[8 + 27], static_cast<int>(c.height));
    }
}

// MPEG-4 Part 2 headers: visual object sequence, video object layer, then a VOP.
const Bytes kVolHeader = {0x00, 0x00, 0x01, 0x20, 0x08, 0xC8};
// The VOP start code after the layer header matters: it marks where the header ends and lets the
// handler take exactly those six bytes.
const Bytes kFirstDivxSample =
    Bytes{0x00, 0x00, 0x01, 0xB0, 0x01} + kVolHeader + Bytes{0x00, 0x00, 0x01, 0xB6, 0x10, 0x60};

TEST(DivxHandler, EsdsCarriesTheLayerHeaderFoundInTheFirstSample) {
    auto handler = Create(VideoInfoType(Fourcc("XVID"), 320, 240, 24));
    ASSERT_NE(handler, nullptr);
    // The sample has to be stored before the entry is requested, as the format block brings no
    // configuration.
    const Stored stored = Store(*handler, kFirstDivxSample);
    EXPECT_EQ(stored.bytes, kFirstDivxSample);  // stored as delivered
    EXPECT_EQ(stored.reported, static_cast<LONG>(kFirstDivxSample.size()));

    // Each descriptor length counts what follows it. The decoder configuration has 13 fixed bytes
    // plus the 2 + 6 of the layer header, which makes 21. The outer one has 3 bytes of its own, 2
    // + 21 for that and 3 for the last descriptor, which makes 29. A longer layer header raises
    // both.
    const Bytes esds = {
        0x00, 0x00, 0x00, 0x00,                          // version, flags
        0x03, 0x1D,                                      // ES_Descriptor, 29 bytes
        0x00, 0x01, 0x00,                                // ES_ID = track 1, flags
        0x04, 0x15,                                      // DecoderConfigDescriptor, 21 bytes
        0x20, 0x11,                                      // MPEG-4 Visual, visual stream
        0x00, 0x3A, 0x98,                                // bufferSizeDB 15000
        0x00, 0x16, 0xE3, 0x60,                          // maxBitrate 1500000
        0x00, 0x00, 0x00, 0x00,                          // avgBitrate
        0x05, 0x06, 0x00, 0x00, 0x01, 0x20, 0x08, 0xC8,  // DecoderSpecificInfo: the VOL header
        0x06, 0x01, 0x02,                                // SLConfigDescriptor: MP4 file
    };
    const Bytes entry = SampleEntry(*handler);
    EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 8), (Bytes{'m', 'p', '4', 'v'}));
    EXPECT_EQ(ChildPayload(entry, kVisualEntryChildren, "esds"), esds);
}

// The first sample ends inside the layer header, so its end is unknown and nothing is kept. The
// second gives the complete header without the stray 0x11. Once one is held, a later header, here
// starting with 0xFF, does not replace it.
TEST(DivxHandler, HeaderWithoutAFollowingStartCodeIsSearchedForAgainInTheNextSample) {
    auto handler = Create(VideoInfoType(Fourcc("DIVX"), 320, 240, 24));
    ASSERT_NE(handler, nullptr);
    auto& divx = static_cast<DivxHandler&>(*handler);
    (void)Store(*handler, Bytes{0x00, 0x00, 0x01, 0x20, 0x08, 0xC8, 0x11});
    EXPECT_TRUE(divx.DecoderConfiguration().empty());
    (void)Store(*handler, kFirstDivxSample);
    EXPECT_EQ(divx.DecoderConfiguration(), kVolHeader);
    (void)Store(*handler,
                Bytes{0x00, 0x00, 0x01, 0x20, 0xFF, 0x00, 0x00, 0x01, 0xB6});  // not taken again
    EXPECT_EQ(divx.DecoderConfiguration(), kVolHeader);
}

// These bytes have no start code after them and are still used whole, unlike a header found in a
// sample. Had the stored sample been searched, the six-byte header would appear instead.
TEST(DivxHandler, ConfigurationBehindTheVideoInfoHeaderIsUsedAndSamplesAreNotSearched) {
    const Bytes twelve = {0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x5D, 0x4C, 0x28, 0x2C, 0x20, 0x90};
    // The VIDEOINFOHEADER takes 88 bytes, so the 12 behind it bring the block to 100.
    auto handler =
        Create(VideoInfoType(Fourcc("DIVX"), 320, 240, 24, 400000, twelve));  // 100-byte block
    ASSERT_NE(handler, nullptr);
    (void)Store(*handler, kFirstDivxSample);
    EXPECT_EQ(static_cast<DivxHandler&>(*handler).DecoderConfiguration(), twelve);
    const Bytes esds = ChildPayload(SampleEntry(*handler), kVisualEntryChildren, "esds");
    // The last three bytes are the closing descriptor 06 01 02; the configuration lies directly
    // before it.
    EXPECT_EQ(Bytes(esds.end() - 3 - 12, esds.end() - 3), twelve);
}

// The descriptor with tag 0x05 is still written, with length 0, so the structure around it does
// not change. The subtype is also accepted in lower case.
TEST(DivxHandler, StreamWithoutLayerHeaderGivesAnEmptyDecoderSpecificInfo) {
    auto handler = Create(VideoInfoType(Fourcc("divx"), 320, 240, 24));
    ASSERT_NE(handler, nullptr);
    (void)Store(*handler, Bytes{0x00, 0x00, 0x01, 0xB6, 0x10, 0x60, 0x00, 0x00});
    const Bytes esds = ChildPayload(SampleEntry(*handler), kVisualEntryChildren, "esds");
    const Bytes tail = {0x05, 0x00, 0x06, 0x01, 0x02};
    ASSERT_GE(esds.size(), tail.size());
    EXPECT_EQ(Bytes(esds.end() - 5, esds.end()), tail);
}

TEST(YUVVideoHandler, EntryNamedByTheSubtypeWithNameAndDepth) {
    CMediaType type = VideoInfoType(MEDIASUBTYPE_I420, 352, 288, 12);
    // The size of one I420 frame: 352 * 288 * 12 / 8 = 152064 bytes.
    type.SetSampleSize(152064);
    auto handler = Create(type);
    ASSERT_NE(handler, nullptr);
    const Bytes entry = SampleEntry(*handler);
    // This also guards the fixed offsets used below, which would run past the end of a shorter
    // entry.
    ASSERT_EQ(entry.size(), 86u);  // no child box
    EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 8), (Bytes{'I', '4', '2', '0'}));
    const Bytes sizeAndName =
        Bytes{0x01, 0x60, 0x01, 0x20} + Bytes(14, 0);  // 352 x 288, resolutions, ...
    EXPECT_EQ(Bytes(entry.begin() + 8 + 24, entry.begin() + 8 + 28),
              Bytes(sizeAndName.begin(), sizeAndName.begin() + 4));
    // The name field is always 32 bytes: a length byte of 9, nine characters and 22 zeros of
    // padding.
    const Bytes name = Bytes{9, 'Y', 'U', 'V', ' ', 'V', 'i', 'd', 'e', 'o'} + Bytes(22, 0);
    EXPECT_EQ(Bytes(entry.begin() + 8 + 42, entry.begin() + 8 + 74), name);
    // Depth and the final pre_defined field close the entry at body offsets 74 to 77, so comparing
    // up to the end also shows that nothing follows them.
    EXPECT_EQ((Bytes(entry.begin() + 8 + 74, entry.end())),
              (Bytes{0x00, 0x0C, 0xFF, 0xFF}));  // depth 12

    // An uncompressed frame has no units to convert, so it has to come back with the same bytes
    // and the same size.
    const Bytes frame(152064, 0x80);
    const Stored stored = Store(*handler, frame);
    EXPECT_EQ(stored.reported, 152064);
    EXPECT_EQ(stored.bytes, frame);
}

}  // namespace
