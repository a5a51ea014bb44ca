/*
 * Checks how HEVC configuration data is produced, from single fields of a sequence parameter set
 * (SPS) up to the whole hvcC record in a sample entry. One group parses raw SPS units; another
 * builds a media type around a sequence header, lets Create pick a handler and compares the hvcC
 * child it writes. The last two tests push samples through Store, where start codes give way to
 * lengths. For a start-code stream the record comes from units already stored, so samples go in
 * before SampleEntry is called.
 */
#include <gtest/gtest.h>

#include "handler_fixtures.h"
#include "support/hevc_fixture.h"
#include "typehandlers/hevc_sps.h"

using namespace fixtures;
using namespace Muxer;
using hevc_fixture::Entry;
using hevc_fixture::HvcC;
using hevc_fixture::Join;

namespace {

// The array reference takes exactly four characters plus the terminator, so a literal of any other
// length does not compile.
constexpr GUID Fourcc(const char (&c)[5]) {
    return FourccSubtype(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}

constexpr size_t kVisualEntryChildren = 8 + 78;  // entry header + VisualSampleEntry body

struct SpsCase {
    const char* name;
    Bytes sps;
    HevcSpsInfo expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure instead of the raw bytes of the structure. It has to stay in the namespace of its
// argument type.
void PrintTo(const SpsCase& c, std::ostream* os) {
    *os << c.name;
}

// Main profile, level 4, two sub-layers (the second with a level of its own), 4:4:4 with
// the separate-colour-plane flag, 352 x 288, no window, 8 bits.
const Bytes kTwoLayerSps = {0x42, 0x01, 0x02, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                            0xB0, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x78,
                            0x40, 0x00, 0x3C, 0x90, 0x01, 0x61, 0x00, 0x90, 0xB8};

// In the second SPS each 03 that follows two zeros is dropped before fields are read, so 60 00 00
// 03 00 gives 0x60000000. The sub-layer level 0x3C has to be consumed without replacing the
// general level 0x78, which is 120. The width is an Exp-Golomb code of eight zeros, a one and then
// 0x61: 2^8 - 1 + 97 = 352.
const SpsCase kSpsCases[] = {
    {"main10_with_window",
     hevc_fixture::kSps,
     {0x02, 0x20000000, {0x90, 0, 0, 0, 0, 0}, 93, 0, true, 1, 2, 2, 1920, 1080}},
    {"sub_layer_fields_passed_over",
     kTwoLayerSps,
     {0x01, 0x60000000, {0xB0, 0, 0, 0, 0, 0}, 120, 1, false, 3, 0, 0, 352, 288}},
};

class HevcSps : public testing::TestWithParam<SpsCase> {};

// The checks are non-fatal, so one run lists each field that differs. A field read with the wrong
// bit length shifts what is read after it, so several failures can have one cause.
TEST_P(HevcSps, FieldsTheRecordRepeats) {
    const HevcSpsInfo got =
        ReadHevcSps(GetParam().sps.data(), static_cast<LONG>(GetParam().sps.size()));
    const HevcSpsInfo& want = GetParam().expected;
    EXPECT_EQ(got.profileSpaceTierIdc, want.profileSpaceTierIdc);
    EXPECT_EQ(got.compatibilityFlags, want.compatibilityFlags);
    EXPECT_EQ(got.constraintFlags, want.constraintFlags);
    EXPECT_EQ(got.levelIdc, want.levelIdc);
    EXPECT_EQ(got.maxSubLayersMinus1, want.maxSubLayersMinus1);
    EXPECT_EQ(got.temporalIdNesting, want.temporalIdNesting);
    EXPECT_EQ(got.chromaFormatIdc, want.chromaFormatIdc);
    EXPECT_EQ(got.bitDepthLumaMinus8, want.bitDepthLumaMinus8);
    EXPECT_EQ(got.bitDepthChromaMinus8, want.bitDepthChromaMinus8);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
}

// The returned name becomes the suffix of the test name; GoogleTest accepts only letters, digits
// and underscores there and wants it unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, HevcSps, testing::ValuesIn(kSpsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HvcCCase {
    const char* name;
    DWORD lengthSize;
    Bytes sequenceHeader;
    ULONG cutBlockBy;  // bytes removed from the end of the format block
    Bytes hvcC;
};

void PrintTo(const HvcCCase& c, std::ostream* os) {
    *os << c.name;
}

Bytes WithByte(Bytes record, size_t at, BYTE value) {
    // The record was taken by value, so the caller's bytes stay as they were. The index is not
    // checked and has to lie inside the record.
    record[at] = value;
    return record;
}

// The record up to and including the SPS array, saying it has two arrays.
Bytes VpsAndSpsOnly() {
    Bytes record = HvcC(true, false);
    // 23 fixed bytes come first, then each array puts five bytes (type, 16-bit count, 16-bit
    // length) before its unit. With a 5-byte VPS and a 26-byte SPS, 64 bytes remain.
    record.resize(23 + 5 + hevc_fixture::kVps.size() + 5 + hevc_fixture::kSps.size());
    // Byte 22 holds the number of arrays; cutting the tail alone would leave the dropped PPS array
    // counted.
    return WithByte(record, 22, 2);
}

// The low two bits of byte 21 hold the length size minus one: 0x0D ends in 01 for two-byte
// lengths, 0x0B in 11 for four. Array headers join the completeness bit 0x80 with the unit type,
// so 0xA0 is VPS (32) and 0xA2 is PPS (34).
const HvcCCase kHvcCCases[] = {
    // Arrays in VPS, SPS, PPS, SEI order whatever the order of the sequence header.
    {"units_grouped_by_type", 4,
     Join({Entry(hevc_fixture::kSps), Entry(hevc_fixture::kSei), Entry(hevc_fixture::kVps),
           Entry(hevc_fixture::kPps)}),
     0, HvcC(true, true)},
    {"two_byte_lengths", 2,
     Join({Entry(hevc_fixture::kVps), Entry(hevc_fixture::kSps), Entry(hevc_fixture::kPps)}), 0,
     WithByte(HvcC(true, false), 21, 0x0D)},
    // cbSequenceHeader claims bytes the block does not hold: nothing is read past it.
    {"unit_cut_by_block_end", 4,
     Join({Entry(hevc_fixture::kVps), Entry(hevc_fixture::kSps), Entry(hevc_fixture::kPps)}), 2,
     VpsAndSpsOnly()},
    // Without an SPS the fields it would give are 0; the reserved bits stay set.
    {"no_sps", 4, Join({Entry(hevc_fixture::kVps), Entry(hevc_fixture::kPps)}), 0,
     Join({{0x01, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0xF0,
            0x00, 0xFC, 0xFC, 0xF8, 0xF8, 0x00, 0x00, 0x0B, 0x02, 0xA0, 0x00, 0x01, 0x00, 0x05},
           hevc_fixture::kVps,
           {0xA2, 0x00, 0x01, 0x00, 0x04},
           hevc_fixture::kPps})},
};

class HevcHandlerConfiguration : public testing::TestWithParam<HvcCCase> {};

TEST_P(HevcHandlerConfiguration, HvcCFromTheFormatBlock) {
    CMediaType type =
        Mpeg2VideoType(Fourcc("HEVC"), 2, 93, GetParam().lengthSize, GetParam().sequenceHeader);
    // Only the stated block size shrinks; the buffer and cbSequenceHeader keep their values. Going
    // by cbSequenceHeader alone would therefore still find the whole PPS and give a third array.
    type.cbFormat -= GetParam().cutBlockBy;
    auto handler = Create(type);
    ASSERT_NE(handler, nullptr);
    const Bytes entry = SampleEntry(*handler);
    ASSERT_GE(entry.size(), 8u);
    EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 8), (Bytes{'h', 'v', 'c', '1'}));
    EXPECT_EQ(ChildPayload(entry, kVisualEntryChildren, "hvcC"), GetParam().hvcC);
}

INSTANTIATE_TEST_SUITE_P(Cases, HevcHandlerConfiguration, testing::ValuesIn(kHvcCCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each accepted FOURCC: length-prefixed input is stored as delivered, a start-code stream
// is converted; another format type is refused.
TEST(HevcHandlers, EachSubtypeInBothFormsAndNothingElse) {
    // A four-byte start code and a four-byte length take the same space, so this one sample serves
    // as the delivered form and as the expected result of conversion.
    const Bytes prefixed = Join({{0, 0, 0, 5}, hevc_fixture::kIdrSlice});
    const Bytes annexB = Join({{0, 0, 0, 1}, hevc_fixture::kIdrSlice});
    for (const char* code : {"HEVC", "H265", "HVC1"}) {
        SCOPED_TRACE(code);
        const GUID subtype = FourccSubtype(MAKEFOURCC(code[0], code[1], code[2], code[3]));
        auto asDelivered = Create(Mpeg2VideoType(subtype, 1, 93, 4, {}));
        ASSERT_NE(asDelivered, nullptr);
        EXPECT_TRUE(asDelivered->IsVideo());
        EXPECT_EQ(Store(*asDelivered, prefixed).bytes, prefixed);
        // The MPEG2VIDEOINFO type here differs from the one above in its length size: 0 instead of
        // 4 makes the handler expect start codes.
        for (const CMediaType& type :
             {VideoInfoType(subtype, 640, 480, 24), VideoInfo2Type(subtype, 640, 480, 24),
              Mpeg2VideoType(subtype, 1, 93, 0, {})}) {
            auto converted = Create(type);
            ASSERT_NE(converted, nullptr);
            EXPECT_EQ(Store(*converted, annexB).bytes, prefixed);
        }
        EXPECT_EQ(Create(MakeType(MEDIATYPE_Video, subtype, FORMAT_WaveFormatEx, Bytes(18, 0))),
                  nullptr);
    }
}

// Every unit is stored in band, a later SPS too; hvcC holds the first VPS, SPS and PPS,
// not marked complete.
TEST(HevcByteStreamHandler, UnitsInBandAndHvcCFromTheFirstSets) {
    auto handler = Create(VideoInfoType(Fourcc("HEVC"), 1920, 1080, 24));
    ASSERT_NE(handler, nullptr);
    const Bytes start = {0, 0, 0, 1};
    // The PPS has a three-byte start code, so its four-byte length makes the sample grow by one:
    // 70 bytes in, 71 stored.
    const Bytes first = Join({start,
                              hevc_fixture::kAud,
                              start,
                              hevc_fixture::kVps,
                              start,
                              hevc_fixture::kSps,
                              {0, 0, 1},
                              hevc_fixture::kPps,
                              start,
                              hevc_fixture::kSei,
                              start,
                              hevc_fixture::kIdrSlice});
    const Stored stored = Store(*handler, first);
    ASSERT_EQ(stored.result, S_OK);
    const Bytes expected = Join({{0, 0, 0, 3},
                                 hevc_fixture::kAud,
                                 {0, 0, 0, 5},
                                 hevc_fixture::kVps,
                                 {0, 0, 0, 26},
                                 hevc_fixture::kSps,
                                 {0, 0, 0, 4},
                                 hevc_fixture::kPps,
                                 {0, 0, 0, 4},
                                 hevc_fixture::kSei,
                                 {0, 0, 0, 5},
                                 hevc_fixture::kIdrSlice});
    EXPECT_EQ(stored.bytes, expected);
    EXPECT_EQ(stored.reported, static_cast<LONG>(expected.size()));

    // Bits 1 to 6 of 0x42 give type 33, an SPS, with content that differs from the first one.
    const Bytes changed = {0x42, 0x01, 0x01, 0x01, 0x60};
    const Stored later = Store(*handler, Join({start, changed, start, hevc_fixture::kIdrSlice}));
    EXPECT_EQ(later.bytes, Join({{0, 0, 0, 5}, changed, {0, 0, 0, 5}, hevc_fixture::kIdrSlice}));

    // The entry is requested after both samples, so a replaced SPS would show here. The SEI unit
    // is stored in band but gets no array in the record.
    const Bytes entry = SampleEntry(*handler);
    EXPECT_EQ(ChildPayload(entry, kVisualEntryChildren, "hvcC"), HvcC(false, false));
    EXPECT_EQ(handler->Width(), 1920u);
    EXPECT_EQ(handler->Height(), 1080u);
}

}  // namespace
