/*
 * Pins down NAL unit reading and H.264 start-code conversion with exact byte sequences. NALUnit is
 * exercised alone first: plain bit reads, Exp-Golomb codes and the SPS header, with escape bytes
 * passed over and zeros returned past the end. After that a handler made by Create takes whole
 * samples through Store, puts a four-byte length before each unit and keeps the first SPS and PPS
 * it meets. The last test calls WriteData on an mdat atom directly, because it needs a writer that
 * starts to fail midway.
 */
#include "typehandlers/nal_unit.h"

#include <gtest/gtest.h>

#include "handler_fixtures.h"
#include "typehandlers/h264_byte_stream_handler.h"

using namespace fixtures;
using namespace Muxer;

namespace {

struct FetchCase {
    const char* name;
    Bytes unit;
    // The size of this list sets how many reads are made, so extra zeros at its end test reading
    // past the unit.
    Bytes fetched;  // the bytes eight-bit reads return, past the end included
};

void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

class BitReaderFetch : public testing::TestWithParam<FetchCase> {};

// In 00 00 03 00 00 03 01 the zero count starts afresh after the first escape, so the second 03 is
// dropped too and five bytes come back. For 00 00 03 the third read gives 0, the same value as a
// read past the end.
TEST_P(BitReaderFetch, PassesOverEmulationPreventionBytes) {
    NALUnit unit(GetParam().unit.data(), static_cast<LONG>(GetParam().unit.size()));
    unit.ResetReader();
    Bytes fetched;
    for (size_t i = 0; i < GetParam().fetched.size(); ++i)
        fetched.push_back(static_cast<BYTE>(unit.ReadBits(8)));
    EXPECT_EQ(fetched, GetParam().fetched);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitReaderFetch,
    testing::Values(FetchCase{"escaped_pair", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
                    FetchCase{"run_restarts_after_escape",
                              {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01},
                              {0x00, 0x00, 0x00, 0x00, 0x01}},
                    // Only a 03 after exactly two zeros is an escape.
                    FetchCase{
                        "three_zeros_then_03", {0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
                    FetchCase{"03_after_one_zero", {0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}},
                    FetchCase{"trailing_escape_is_data", {0x00, 0x00, 0x03}, {0x00, 0x00, 0x00}},
                    FetchCase{"zeros_past_the_end", {0xAB}, {0xAB, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitReader, ReadsAcrossByteBoundariesMostSignificantBitFirst) {
    const Bytes data = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
    NALUnit unit(data.data(), static_cast<LONG>(data.size()));
    EXPECT_EQ(unit.ReadBits(1), 1u);
    // The seven bits left of 0xAB, 0101011, are joined with the top four of 0xCD, 1100, to make
    // 0x2BC.
    EXPECT_EQ(unit.ReadBits(11), 0x2BCu);
    EXPECT_EQ(unit.ReadBits(20), 0xDEF12u);
    unit.ResetReader();
    // A full 32-bit read has to work in one call, where a shift by the whole width of a DWORD
    // would be undefined.
    EXPECT_EQ(unit.ReadBits(32), 0xABCDEF12u);
    EXPECT_EQ(unit.ReadBits(16), 0x3400u);  // 8 bits of data, then zeros
}

TEST(BitReader, ExpGolombCodes) {
    struct Case {
        Bytes data;
        std::vector<DWORD> values;
    };
    // A code with n leading zeros has the value 2^n - 1 plus the n bits after the one. In the
    // first row 00100 straddles two bytes and gives 3 + 0 = 3. The last row gives 2^31 - 1 +
    // 0x7FFFFFFF = 0xFFFFFFFE, the largest value 31 zeros can express.
    const Case cases[] = {
        {{0b1'010'011'0, 0b0100'0000}, {0, 1, 2, 3}},  // 1, 010, 011, 00100
        {{0x00, 0x01, 0xFF, 0xFF}, {0xFFFE}},          // 15 zeros: 2^15 - 1 + 0x7FFF
        {{0x00, 0x00, 0x00, 0x00, 0x00}, {0}},         // a run past 31 zeros is damage
        {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, {0xFFFFFFFE}},  // 31 zeros
    };
    for (const Case& c : cases) {
        NALUnit unit(c.data.data(), static_cast<LONG>(c.data.size()));
        unit.ResetReader();
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(unit.ReadExpGolomb(), c.values[i]) << i;
    }
}

TEST(NALUnit, SpsHeaderFieldsAndType) {
    const Bytes sps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};
    NALUnit unit(sps.data(), static_cast<LONG>(sps.size()));
    // The type is the low five bits of the first byte: 0x67 & 0x1F = 7.
    EXPECT_EQ(unit.Type(), kNalTypeSps);
    (void)unit.ReadBits(13);  // the header read starts from the top whatever was read before
    // Profile, constraints and level are the three bytes behind the NAL header: 0x64 is 100 and
    // 0x28 is 40.
    const SpsInfo info = unit.ReadSpsHeader();
    EXPECT_EQ(info.profileIdc, 100);
    EXPECT_EQ(info.constraintFlags, 0);
    EXPECT_EQ(info.levelIdc, 40);

    // The unit ends after the profile byte, so the profile is still reported while the absent
    // level reads as 0.
    const Bytes truncated = {0x67, 0x42};
    const SpsInfo cut = NALUnit(truncated.data(), 2).ReadSpsHeader();
    EXPECT_EQ(cut.profileIdc, 0x42);
    EXPECT_EQ(cut.levelIdc, 0);
    // With length 0 the type is 0 although the pointer leads to 0x67: the length decides, not the
    // pointer.
    EXPECT_EQ(NALUnit(truncated.data(), 0).Type(), 0);
}

struct ConversionCase {
    const char* name;
    Bytes sample;
    Bytes stored;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class StartCodeConversion : public testing::TestWithParam<ConversionCase> {};

// A unit runs from behind its start code to the next start code, or to the end of the sample.
// Samples without any unit still succeed, with nothing stored and 0 reported.
TEST_P(StartCodeConversion, EveryUnitGetsAFourByteLength) {
    auto handler =
        Create(VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    const Stored stored = Store(*handler, GetParam().sample);
    EXPECT_EQ(stored.result, S_OK);
    EXPECT_EQ(stored.bytes, GetParam().stored);
    EXPECT_EQ(stored.reported, static_cast<LONG>(GetParam().stored.size()));
}

// Zeros directly before a start code are left out of the unit, so 65 11 00 00 00 00 01 yields a
// unit of two bytes. At the end of a sample no start code claims them and they are counted: 65 11
// 22 00 00 has length 5. Two start codes in a row give an empty unit, written as a zero length. A
// start code needs at least one byte after it to count.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartCodeConversion,
    testing::Values(
        ConversionCase{
            "four_and_three_byte_start_codes",
            {0x00, 0x00, 0x00, 0x01, 0x67, 0xAA, 0xBB, 0x00, 0x00, 0x01, 0x68, 0xCC},
            {0x00, 0x00, 0x00, 0x03, 0x67, 0xAA, 0xBB, 0x00, 0x00, 0x00, 0x02, 0x68, 0xCC}},
        ConversionCase{"trailing_zeros_stay_with_the_last_unit",
                       {0x00, 0x00, 0x01, 0x65, 0x11, 0x22, 0x00, 0x00},
                       {0x00, 0x00, 0x00, 0x05, 0x65, 0x11, 0x22, 0x00, 0x00}},
        ConversionCase{"zeros_before_a_start_code_belong_to_it",
                       {0x00, 0x00, 0x01, 0x65, 0x11, 0x00, 0x00, 0x00, 0x00, 0x01, 0x41, 0x9A},
                       {0x00, 0x00, 0x00, 0x02, 0x65, 0x11, 0x00, 0x00, 0x00, 0x02, 0x41, 0x9A}},
        ConversionCase{"lone_start_code", {0x00, 0x00, 0x01}, {}},
        ConversionCase{
            "already_length_prefixed", {0x00, 0x00, 0x00, 0x05, 0x65, 0x11, 0x22, 0x33, 0x44}, {}},
        ConversionCase{"empty_sample", {}, {}},
        ConversionCase{"bytes_before_the_first_start_code_are_dropped",
                       {0xAA, 0xBB, 0x00, 0x00, 0x01, 0x09, 0xF0},
                       {0x00, 0x00, 0x00, 0x02, 0x09, 0xF0}},
        ConversionCase{"back_to_back_start_codes",
                       {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x65, 0xAA},
                       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x65, 0xAA}},
        ConversionCase{"start_code_with_one_byte_after",
                       {0x00, 0x00, 0x01, 0x65, 0xAA, 0x00, 0x00, 0x01, 0x09},
                       {0x00, 0x00, 0x00, 0x02, 0x65, 0xAA, 0x00, 0x00, 0x00, 0x01, 0x09}},
        // A pattern with nothing after it is not a start code: it stays in the unit.
        ConversionCase{"start_code_at_the_very_end",
                       {0x00, 0x00, 0x01, 0x65, 0xAA, 0x00, 0x00, 0x01},
                       {0x00, 0x00, 0x00, 0x05, 0x65, 0xAA, 0x00, 0x00, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterSetStore, KeepsOnlyTheFirstSpsAndPpsOfTheStream) {
    const Bytes sps1 = {0x67, 0x42, 0x00, 0x1E, 0x01};
    const Bytes pps1 = {0x68, 0xCE, 0x01};
    // This SPS differs from the first in length as well as content, so a replaced or mixed set
    // could not pass for sps1.
    const Bytes sps2 = {0x67, 0x64, 0x00, 0x28, 0x02, 0x03};
    auto handler =
        Create(VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    (void)Store(*handler, Bytes{0, 0, 1} + sps1 + Bytes{0, 0, 1} + pps1);
    const Stored later = Store(*handler, Bytes{0, 0, 1} + sps2 + Bytes{0, 0, 1, 0x65, 0x88});
    const Bytes written = Bytes{0, 0, 0, 6} + sps2 + Bytes{0, 0, 0, 2, 0x65, 0x88};
    EXPECT_EQ(later.bytes, written);  // still written

    // The cast is unchecked; it relies on Create giving an H264ByteStreamHandler for this subtype
    // with a VIDEOINFOHEADER block.
    const ParameterSets sets =
        static_cast<H264ByteStreamHandler&>(*handler).ParameterSetsSeen().Read();
    EXPECT_EQ(Bytes(sets.sps.begin(), sets.sps.end()), sps1);
    EXPECT_EQ(Bytes(sets.pps.begin(), sets.pps.end()), pps1);
}

TEST(ParameterSetStore, KeepsEmulationPreventionBytes) {
    // The 03 after two zeros is an escape that the bit reader would pass over. The stored set has
    // to keep it, since avcC carries units in their escaped form.
    const Bytes sps = {0x67, 0x64, 0x00, 0x00, 0x03, 0x01, 0x28};
    auto handler =
        Create(VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    (void)Store(*handler, Bytes{0, 0, 0, 1} + sps + Bytes{0, 0, 0, 1, 0x68, 0xEE});
    const ParameterSets sets =
        static_cast<H264ByteStreamHandler&>(*handler).ParameterSetsSeen().Read();
    EXPECT_EQ(Bytes(sets.sps.begin(), sets.sps.end()), sps);
}

TEST(H264ByteStreamWrite, FirstWriteFailureIsReportedAndTheLayoutStaysWhole) {
    auto handler =
        Create(VideoInfoType(FourccSubtype(MAKEFOURCC('H', '2', '6', '4')), 640, 480, 24));
    ASSERT_NE(handler, nullptr);
    MemoryAtomWriter root;
    // The atom header takes bytes 0 to 7 and the first length bytes 8 to 11, so writing fails from
    // byte 12 on.
    root.FailFrom(8 + 4, STG_E_MEDIUMFULL);  // the first unit's payload does not fit
    Mp4::Atom mdat(&root, 0, Mp4::BoxType("mdat"));
    const Bytes sample = {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x88};
    LONG stored = 0;
    EXPECT_EQ(handler->WriteData(&mdat, sample.data(), static_cast<LONG>(sample.size()), &stored),
              STG_E_MEDIUMFULL);
    // Both two-byte units count in full with their lengths, (4 + 2) * 2 = 12, although writing
    // failed. The reported size and the atom length therefore still agree, and what follows keeps
    // its position.
    EXPECT_EQ(stored, 12);
    EXPECT_EQ(mdat.Length(), 8 + 12);
}

}  // namespace
