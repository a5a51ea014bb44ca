/*
 * Checks the bytes that the audio type handlers put into a sample entry, and what they do to
 * samples on the way to storage. A test describes a stream as a CMediaType, gets a handler for it
 * from Create, and compares the handler's sample entry, stored bytes or trimmed sample with values
 * worked out by hand. The parameterized suites pair a case struct with one test body, so a new
 * case is usually one more row in the table. Tests make their own handlers, so they share no
 * handler state and can run in any order. The offsets into an entry count its 8-byte size and type
 * header separately, hence the many sums that begin with 8.
 */
#include <gtest/gtest.h>
#include <bit>

#include "handler_fixtures.h"
#include "typehandlers/aac_handler.h"

using namespace fixtures;
using namespace Muxer;

namespace {

// This is 36, the offset of the first child box in a version 0 entry. A version 2 sound
// description is 36 bytes longer, so its children start at 72.
constexpr size_t kAudioEntryChildren = 8 + 28;  // entry header + AudioSampleEntry body

WAVEFORMATEXTENSIBLE SixChannels() {
    // The last argument, 22, is the number of bytes by which WAVEFORMATEXTENSIBLE (40) exceeds
    // WAVEFORMATEX (18).
    WAVEFORMATEXTENSIBLE x{};
    // Tagged PCM with the extensible layout behind it, as some sources send six channels.
    x.Format = Wave(WAVE_FORMAT_PCM, 6, 48000, 16, 22);
    x.Samples.wValidBitsPerSample = 16;
    // Six bits are set, one speaker for each of the six channels.
    x.dwChannelMask = 0x3F;
    x.SubFormat = MEDIASUBTYPE_PCM;
    return x;
}

// A format and the exact AudioSpecificConfig it must lead to; an empty config means that none can
// be made.
struct AscCase {
    const char* name;
    CMediaType type;
    Bytes config;
};

// GoogleTest finds this overload by argument lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const AscCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioSpecificConfig : public testing::TestWithParam<AscCase> {};

TEST_P(AudioSpecificConfig, BuiltForAacLcOrCopiedFromTheFormatBlock) {
    auto handler = Create(GetParam().type);
    ASSERT_NE(handler, nullptr);
    // AudioSpecificConfig belongs to AACHandler, and the static_cast is unchecked, so each type in
    // the table must be one for which Create makes an AACHandler.
    EXPECT_EQ(static_cast<AACHandler&>(*handler).AudioSpecificConfig(), GetParam().config);
}

// The two bytes hold 5 bits of object type, 4 of rate index, 4 of channel configuration and 3 zero
// bits. AAC LC (2), 44100 (index 4) and stereo (2) give 00010 0100 0010 000, which is 0x12 0x10.
// Eight channels are coded as configuration 7, and 44000, which has no index, is expected to give
// index 0. The copied case declares 48000 Hz, for which a built config would be 0x11 0x90, so 0x12
// 0x10 shows that the extra bytes were taken. A 4-byte format block still gets a handler, but an
// empty config.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSpecificConfig,
    testing::Values(AscCase{"44100_stereo", WaveType(0xFF, 2, 44100, 16), {0x12, 0x10}},
                    AscCase{"48000_six", WaveType(0xFF, 6, 48000, 16), {0x11, 0xB0}},
                    AscCase{"48000_eight_is_7_1", WaveType(0xFF, 8, 48000, 16), {0x11, 0xB8}},
                    AscCase{"7350_mono", WaveType(0xFF, 1, 7350, 16), {0x16, 0x08}},
                    AscCase{"rate_not_in_table", WaveType(0xFF, 2, 44000, 16), {0x10, 0x10}},
                    AscCase{"copied_from_extra_bytes",
                            WaveType(0x1234, 2, 48000, 16, {0x12, 0x10}),
                            {0x12, 0x10}},
                    AscCase{"block_shorter_than_waveformatex",
                            MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx,
                                     {0xFF, 0, 2, 0}),
                            {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AACHandler, Mp4aEntryWithEsdsFieldByField) {
    auto handler = Create(WaveType(0xFF, 2, 44100, 16));
    ASSERT_NE(handler, nullptr);
    // The nested lengths must agree: the decoder config holds 13 fixed bytes, a 2-byte header and
    // 2 config bytes (0x11), the ES descriptor adds 3 + 2 + 3 around that (0x19), the esds box is
    // 12 + 2 + 25 = 39, and the entry is 36 + 39 = 75. A longer config changes all four.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x4B, 'm',  'p', '4', 'a',  // 75-byte entry
        0,    0,    0,    0,    0,    0,              // reserved
        0x00, 0x01,                                   // data_reference_index
        0,    0,    0,    0,    0,    0,   0,   0,    // reserved
        0x00, 0x02,                                   // channelcount: the template value 2
        0x00, 0x10,                                   // samplesize 16
        0x00, 0x00, 0x00, 0x00,                       // pre_defined, reserved
        0xAC, 0x44, 0x00, 0x00,                       // samplerate 44100.0
        0x00, 0x00, 0x00, 0x27, 'e',  's', 'd', 's',  // 39-byte child
        0x00, 0x00, 0x00, 0x00,                       // version, flags
        0x03, 0x19, 0x00, 0x02, 0x00,                 // ES_Descriptor: ES_ID = track 2
        0x04, 0x11, 0x40, 0x15,                       // DecoderConfig: 14496-3 audio, audio stream
        0x00, 0x3A, 0x98,                             // bufferSizeDB 15000
        0x00, 0x16, 0xE3, 0x60,                       // maxBitrate 1500000
        0x00, 0x00, 0x00, 0x00,                       // avgBitrate
        0x05, 0x02, 0x12, 0x10,                       // AudioSpecificConfig: AAC LC, 44100, 2 ch
        0x06, 0x01, 0x02,                             // SLConfig: MP4 file
    };
    // The second argument is the track number, which comes back as the ES_ID.
    EXPECT_EQ(SampleEntry(*handler, 2), expected);
}

// An ADTS frame of `length` bytes: header with protection_absent set unless `crc`.
Bytes AdtsFrame(LONG length, bool crc) {
    // The header fills indexes 0 to 6, so the length must be at least 7. The bytes after it keep
    // the 0x5A filler, and so do the two CRC bytes when there are any.
    Bytes frame(length, 0x5A);
    frame[0] = 0xFF;
    frame[1] = crc ? 0xF0 : 0xF1;
    // Profile bits 01 (AAC LC) and rate index 4 (44100); together with the 0x80 in the next byte
    // the channel configuration is 2, matching the format the stripping test declares.
    frame[2] = 0x50;
    // The 13-bit frame length is spread over three bytes: bits 12-11 here, bits 10-3 in the next
    // byte, and bits 2-0 at the top of the one after. For 371 these are 0, 0x2E and 3, so the
    // bytes become 0x80, 0x2E and 0x7F. The length counts the header too.
    frame[3] = static_cast<BYTE>(0x80 | ((length >> 11) & 0x03));
    frame[4] = static_cast<BYTE>(length >> 3);
    frame[5] = static_cast<BYTE>(((length & 0x07) << 5) | 0x1F);
    frame[6] = 0xFC;
    return frame;
}

struct AdtsCase {
    const char* name;
    Bytes sample;
    bool ownConfig;  // the format block carries an AudioSpecificConfig
    // Bytes expected to go from the front: 7 for a plain header, 9 for one with a CRC, 0 when the
    // sample must be stored as it came.
    LONG headerDropped;
};

void PrintTo(const AdtsCase& c, std::ostream* os) {
    *os << c.name;
}

class AdtsStripping : public testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsStripping, DropsTheHeaderOfASingleFrameOnly) {
    // With a config from upstream the same ADTS bytes must pass through untouched, so this flag
    // alone changes the outcome for the 371-byte frame.
    const Bytes extra = GetParam().ownConfig ? Bytes{0x12, 0x10} : Bytes{};
    auto handler = Create(WaveType(0xFF, 2, 44100, 16, extra));
    ASSERT_NE(handler, nullptr);
    const Bytes& sample = GetParam().sample;
    const Stored stored = Store(*handler, sample);
    EXPECT_EQ(stored.result, S_OK);
    // The reported size must follow the stripping, since a size that still counted the header
    // would not match the bytes stored.
    EXPECT_EQ(stored.reported, static_cast<LONG>(sample.size()) - GetParam().headerDropped);
    EXPECT_EQ(stored.bytes, Bytes(sample.begin() + GetParam().headerDropped, sample.end()));
}

// A header goes only when the sample begins with one and its length field equals the sample size.
// One extra byte (372 against 371) or a second frame (40 against 20) leaves everything in place,
// because removing only the first header of several would leave a mixture. At the small end, 7
// bytes without a CRC and 8 with one are kept whole, while 9 bytes with a CRC are stripped to an
// empty sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdtsStripping,
    testing::Values(
        AdtsCase{"frame_without_crc", AdtsFrame(371, false), false, 7},
        AdtsCase{"frame_with_crc", AdtsFrame(371, true), false, 9},
        AdtsCase{"config_from_upstream", AdtsFrame(371, false), true, 0},
        AdtsCase{"exactly_seven_bytes", AdtsFrame(7, false), false, 0},
        AdtsCase{"length_field_disagrees", AdtsFrame(371, false) + Bytes{0x00}, false, 0},
        AdtsCase{"two_frames_keep_both_headers", AdtsFrame(20, false) + AdtsFrame(20, false), false,
                 0},
        AdtsCase{"crc_frame_shorter_than_its_header", AdtsFrame(8, true), false, 0},
        AdtsCase{"crc_frame_of_header_only", AdtsFrame(9, true), false, 9},
        AdtsCase{"raw_frame", Bytes{0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C, 0x00, 0x01}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveHandler, SowtEntryForBlockIndexedPcm) {
    auto handler = Create(WaveType(WAVE_FORMAT_PCM, 2, 44100, 16));
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->IsBlockIndexed());
    // Two channels of two bytes each make one 4-byte block.
    EXPECT_EQ(handler->BlockBytes(), 4u);
    EXPECT_EQ(handler->Timescale(), 44100u);
    // The 52 bytes are the 8-byte header, the 28-byte body and the four 32-bit fields that a
    // version 1 description adds.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x34, 's', 'o', 'w', 't',  // 52 bytes, no child box
        0,    0,    0,    0,    0,   0,              // reserved
        0x00, 0x01,                                  // data reference index
        0x00, 0x01, 0x00, 0x00,                      // version 1, revision
        0x00, 0x00, 0x00, 0x00,                      // vendor
        0x00, 0x02,                                  // channels
        0x00, 0x10,                                  // sample size 16
        0xFF, 0xFF, 0x00, 0x00,                      // compression ID -1, packet size
        0xAC, 0x44, 0x00, 0x00,                      // 44100.0
        0x00, 0x00, 0x00, 0x01,                      // samples per packet
        0x00, 0x00, 0x00, 0x02,                      // bytes per packet
        0x00, 0x00, 0x00, 0x04,                      // bytes per frame
        0x00, 0x00, 0x00, 0x02,                      // bytes per sample
    };
    EXPECT_EQ(SampleEntry(*handler), expected);
}

// Every depth gets an entry whose type and sample size tell ffmpeg and our reader how to
// read the stored bytes: little-endian signed for 16-32 bits, unsigned for 8.
TEST(WaveHandler, SoundDescriptionTellsTheDepthAndSignedness) {
    struct {
        WORD channels;
        WORD bits;
        const char* type;
        DWORD bytesPerSample;
    } cases[] = {
        {1, 8, "raw ", 1},  {2, 8, "raw ", 1},  {1, 16, "sowt", 2},
        {2, 24, "sowt", 3}, {1, 24, "sowt", 3}, {2, 32, "sowt", 4},
    };
    for (const auto& c : cases) {
        auto handler = Create(WaveType(WAVE_FORMAT_PCM, c.channels, 22050, c.bits));
        ASSERT_NE(handler, nullptr) << c.bits;
        ASSERT_TRUE(handler->IsBlockIndexed());
        EXPECT_EQ(handler->BlockBytes(), c.bytesPerSample * c.channels);
        const Bytes entry = SampleEntry(*handler);
        ASSERT_EQ(entry.size(), 52u);
        EXPECT_EQ(std::string(entry.begin() + 4, entry.begin() + 8), c.type) << c.bits;
        // Channels and sample size lie 16 bytes into the body, after 8 bytes of reserved and
        // reference index and 8 of version, revision and vendor.
        EXPECT_EQ(Bytes(entry.begin() + 8 + 16, entry.begin() + 8 + 20),
                  (Bytes{0, static_cast<BYTE>(c.channels), 0, static_cast<BYTE>(c.bits)}));
        const BYTE n = static_cast<BYTE>(c.bytesPerSample);
        // The four version 1 fields end the entry. Only bytes per frame depends on the channels:
        // 24-bit stereo gives 1, 3, 6, 3.
        EXPECT_EQ(
            Bytes(entry.begin() + 8 + 28, entry.end()),
            (Bytes{0, 0, 0, 1, 0, 0, 0, n, 0, 0, 0, static_cast<BYTE>(n * c.channels), 0, 0, 0, n}))
            << c.bits << " bits: samples per packet, bytes per packet, frame, sample";
    }
}

TEST(WaveHandler, SilenceIsZeroExceptForUnsignedEightBitPcm) {
    // Unsigned 8-bit samples swing around 128, so zero bytes would be full negative amplitude
    // there and not silence.
    EXPECT_EQ(Create(WaveType(WAVE_FORMAT_PCM, 2, 8000, 8))->SilenceByte(), 0x80);
    EXPECT_EQ(Create(WaveType(WAVE_FORMAT_PCM, 2, 8000, 16))->SilenceByte(), 0);
    EXPECT_EQ(Create(WaveType(WAVE_FORMAT_PCM, 1, 48000, 24))->SilenceByte(), 0);
}

TEST(WaveHandler, PcmOfPartialBytesIsRefused) {
    // Only 8, 16, 24 and 32 bits are accepted elsewhere in these tests. 48 is a whole number of
    // bytes and is refused all the same, so divisibility by 8 is not enough.
    for (WORD bits : {0, 4, 12, 20, 48})
        EXPECT_FALSE(TypeHandler::CanHandle(WaveType(WAVE_FORMAT_PCM, 2, 44100, bits))) << bits;
    CMediaType floating = WaveType(3, 2, 44100, 32);  // WAVE_FORMAT_IEEE_FLOAT
    EXPECT_FALSE(TypeHandler::CanHandle(floating));
}

// What the entry of a stream with an esds box must say. The version decides where the channel
// count and rate are looked up and how the rate is coded, so it has to match the entry type's
// layout; rows that leave it out expect version 0.
struct EsdsEntryCase {
    const char* name;
    CMediaType type;
    const char* entryType;
    DWORD channelField;
    DWORD rateField;   // version 0: integer part of the 16.16 rate; version 2: the rate
    Bytes waveFormat;  // the DecoderSpecificInfo
    WORD version = 0;  // of the sound description
};

void PrintTo(const EsdsEntryCase& c, std::ostream* os) {
    *os << c.name;
}

// Used twice in one row, as the format block going in and as the bytes expected back inside the
// esds, so both sides stay equal if a field changes.
WAVEFORMATEXTENSIBLE kSix = SixChannels();

class WaveEsdsEntry : public testing::TestWithParam<EsdsEntryCase> {};

TEST_P(WaveEsdsEntry, CarriesTheRealChannelCountAndTheWholeWaveFormat) {
    auto handler = Create(GetParam().type);
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->IsBlockIndexed());
    const Bytes entry = SampleEntry(*handler);
    EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 8),
              Bytes(GetParam().entryType, GetParam().entryType + 4));
    // Reads a big-endian number of up to 8 bytes at an offset from the start of the entry, header
    // included.
    auto be = [&entry](size_t at, int bytes) {
        ULONGLONG v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | entry[at + i];
        return v;
    };
    // The version is checked first, and fatally, because the offsets below depend on it.
    ASSERT_EQ(be(8 + 8, 2), GetParam().version);
    size_t children = kAudioEntryChildren;
    if (GetParam().version == 2) {
        // Version 2 stores the rate as a 64-bit double. Its bits are compared as a number, which
        // is exact because whole rates of this size have an exact double.
        EXPECT_EQ(std::bit_cast<double>(be(8 + 32, 8)), double(GetParam().rateField));
        EXPECT_EQ(be(8 + 40, 4), GetParam().channelField);
        children = kAudioEntryChildren + 36;
    } else {
        EXPECT_EQ(be(8 + 16, 2), GetParam().channelField);
        // The version 0 sample size field stays at 16 even for the 8-bit A-law and mu-law streams;
        // the real depth travels in the wave format inside the esds.
        EXPECT_EQ(be(8 + 18, 2), 16u);
        EXPECT_EQ(be(8 + 24, 2), GetParam().rateField);
    }

    const Bytes esds = ChildPayload(entry, children, "esds");
    // The sum walks the payload: 4 bytes of version and flags, 5 of ES descriptor tag, length,
    // ES_ID and flags, 2 of decoder config tag and length, and 13 of its fixed fields. The
    // DecoderSpecificInfo therefore starts at 24.
    ASSERT_GE(esds.size(), 4u + 5 + 2 + 13);
    EXPECT_EQ(esds[4 + 5 + 2], 0xC0);      // user private object type
    EXPECT_EQ(esds[4 + 5 + 2 + 1], 0x15);  // audio stream
    const size_t dsi = 4 + 5 + 2 + 13;
    ASSERT_EQ(esds[dsi], 0x05);
    // The length is read as a single byte, which holds for descriptors under 128 bytes; the
    // largest wave format in the table is 40.
    ASSERT_EQ(esds[dsi + 1], GetParam().waveFormat.size());
    EXPECT_EQ(Bytes(esds.begin() + dsi + 2, esds.begin() + dsi + 2 + esds[dsi + 1]),
              GetParam().waveFormat);
}

// Only cbSize is false; the struct itself ends after its 18 bytes. The expected output keeps the
// 200 as it stands, since the block is copied and not corrected, and comes to 18 + 2 = 20 bytes.
WAVEFORMATEX ClaimsMoreExtraThanItHolds() {
    WAVEFORMATEX w = Wave(WAVE_FORMAT_PCM, 6, 48000, 16);
    w.cbSize = 200;
    return w;
}

// The PCM rows expect version 2 because they do not fit the older layouts: 96000 is too large for
// the 16-bit integer part of a 16.16 rate, and the others have six channels. A-law and mu-law stay
// with version 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveEsdsEntry,
    testing::Values(EsdsEntryCase{"pcm_96k_stereo", WaveType(WAVE_FORMAT_PCM, 2, 96000, 16), "lpcm",
                                  2, 96000, StructBytes(Wave(WAVE_FORMAT_PCM, 2, 96000, 16)), 2},
                    EsdsEntryCase{"pcm_six_channels_extensible",
                                  MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                                           StructBytes(kSix)),
                                  "lpcm", 6, 48000, StructBytes(kSix), 2},
                    EsdsEntryCase{"alaw_mono", WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8), "alaw", 1,
                                  8000, StructBytes(Wave(WAVE_FORMAT_ALAW, 1, 8000, 8))},
                    EsdsEntryCase{"mulaw_stereo", WaveType(WAVE_FORMAT_MULAW, 2, 8000, 8), "ulaw",
                                  2, 8000, StructBytes(Wave(WAVE_FORMAT_MULAW, 2, 8000, 8))},
                    // cbSize says 200 extra bytes, the block holds 2: only what is there is copied.
                    EsdsEntryCase{
                        "cb_size_beyond_block",
                        MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                                 StructBytes(ClaimsMoreExtraThanItHolds()) + Bytes{0xAA, 0xBB}),
                        "lpcm", 6, 48000,
                        StructBytes(ClaimsMoreExtraThanItHolds()) + Bytes{0xAA, 0xBB}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveHandler, AlawEntryFieldByField) {
    auto handler = Create(WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8));
    ASSERT_NE(handler, nullptr);
    // The lengths add up from the inside: 13 + 2 + 18 = 33 (0x21), then 3 + 35 + 3 = 41 (0x29),
    // then 12 + 2 + 41 = 55 for the esds and 36 + 55 = 91 for the entry. The box fields are
    // big-endian, while the embedded WAVEFORMATEX keeps its little-endian order, so 8000 appears
    // both as 1F 40 and as 40 1F.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x5B, 'a',  'l',  'a', 'w',  // 91-byte entry
        0,    0,    0,    0,    0,    0,               // reserved
        0x00, 0x01,                                    // data_reference_index
        0,    0,    0,    0,    0,    0,    0,   0,    // reserved
        0x00, 0x01,                                    // channelcount: the real one
        0x00, 0x10,                                    // samplesize 16
        0x00, 0x00, 0x00, 0x00,                        // pre_defined, reserved
        0x1F, 0x40, 0x00, 0x00,                        // samplerate 8000.0
        0x00, 0x00, 0x00, 0x37, 'e',  's',  'd', 's',  // 55-byte child
        0x00, 0x00, 0x00, 0x00,                        // version, flags
        0x03, 0x29, 0x00, 0x03, 0x00,                  // ES_Descriptor: ES_ID = track 3
        0x04, 0x21, 0xC0, 0x15,                        // DecoderConfig: user private, audio stream
        0x00, 0x3A, 0x98,                              // bufferSizeDB 15000
        0x00, 0x16, 0xE3, 0x60,                        // maxBitrate 1500000
        0x00, 0x00, 0x00, 0x00,                        // avgBitrate
        0x05, 0x12,                                    // DecoderSpecificInfo: the WAVEFORMATEX
        0x06, 0x00, 0x01, 0x00,                        //   A-law, 1 channel
        0x40, 0x1F, 0x00, 0x00,                        //   8000 samples per second
        0x40, 0x1F, 0x00, 0x00,                        //   8000 bytes per second
        0x01, 0x00, 0x08, 0x00, 0x00, 0x00,            //   block 1, 8 bits, no extra bytes
        0x06, 0x01, 0x02,                              // SLConfig: MP4 file
    };
    EXPECT_EQ(SampleEntry(*handler, 3), expected);
}

// Other readers take the depth, byte order and sign from these fields; in version 0 they
// read "lpcm" as 16-bit big-endian whatever the stream is.
TEST(WaveHandler, LinearPcmEntryFieldByField) {
    auto handler = Create(WaveType(WAVE_FORMAT_PCM, 6, 96000, 24));
    ASSERT_NE(handler, nullptr);
    const Bytes entry = SampleEntry(*handler, 3);
    // Covers only the first 72 bytes, up to the child box, though the size field already counts
    // the 55-byte esds: 72 + 55 = 127. The flags 0x0C are 4 for signed plus 8 for packed, with the
    // float and big-endian bits clear. A packet is 6 channels of 3 bytes, 18 in all.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x7F, 'l',  'p',  'c',  'm',   // 127-byte entry
        0,    0,    0,    0,    0,    0,                 // reserved
        0x00, 0x01,                                      // data_reference_index
        0x00, 0x02, 0x00, 0x00,                          // version 2, revision
        0x00, 0x00, 0x00, 0x00,                          // vendor
        0x00, 0x03, 0x00, 0x10,                          // always 3, always 16
        0xFF, 0xFE, 0x00, 0x00,                          // always -2, always 0
        0x00, 0x01, 0x00, 0x00,                          // always 65536
        0x00, 0x00, 0x00, 0x48,                          // struct size 72
        0x40, 0xF7, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00,  // 96000.0 as a double
        0x00, 0x00, 0x00, 0x06,                          // channels
        0x7F, 0x00, 0x00, 0x00,                          // always 0x7F000000
        0x00, 0x00, 0x00, 0x18,                          // 24 bits per channel
        0x00, 0x00, 0x00, 0x0C,                          // signed integer, packed; little-endian
        0x00, 0x00, 0x00, 0x12,                          // 18 bytes per packet: one frame
        0x00, 0x00, 0x00, 0x01,                          // one frame per packet
    };
    ASSERT_GE(entry.size(), expected.size());
    EXPECT_EQ(Bytes(entry.begin(), entry.begin() + static_cast<long>(expected.size())), expected);
    // The child's own size takes bytes 72 to 75, so its type starts at 76.
    EXPECT_EQ(Bytes(entry.begin() + 76, entry.begin() + 80), (Bytes{'e', 's', 'd', 's'}));
}

// Fixes both limits of block indexing: 65535 is the last rate that fits 16 bits, and two channels
// are the most allowed. Trimming is a separate property: PCM beyond those limits can still be
// trimmed, while A-law and mu-law cannot.
TEST(WaveHandler, OnlyPcmWithinTheClassicLayoutIsBlockIndexed) {
    struct {
        CMediaType type;
        bool blockIndexed;
        bool canTrim;
    } cases[] = {
        {WaveType(WAVE_FORMAT_PCM, 2, 65535, 16), true, true},
        {WaveType(WAVE_FORMAT_PCM, 2, 65536, 16), false, true},
        {WaveType(WAVE_FORMAT_PCM, 3, 44100, 16), false, true},
        {WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8), false, false},
        {WaveType(WAVE_FORMAT_MULAW, 1, 8000, 8), false, false},
    };
    for (auto& c : cases) {
        auto handler = Create(c.type);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->IsBlockIndexed(), c.blockIndexed);
        EXPECT_EQ(handler->CanTrimStart(), c.canTrim);
    }
}

TEST(WaveHandler, ZeroBlockAlignStillGivesAUsableBlockSize) {
    CMediaType type = WaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
    // The format block is changed in place before Create sees it. With the field intact the block
    // size would be 4; with zero it must come out as 1, so that a division by it stays defined.
    reinterpret_cast<WAVEFORMATEX*>(type.Format())->nBlockAlign = 0;
    auto handler = Create(type);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->BlockBytes(), 1u);
}

// Times are in units of 100 ns. When trimmed is false, dropped has to be 0, as a refused trim must
// leave the data alone.
struct TrimCase {
    const char* name;
    CMediaType type;
    LONG length;
    bool timed;
    REFERENCE_TIME start, end, trimTo;
    bool trimmed;
    LONG dropped;
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class TrimStart : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimStart, DropsWholeFramesBeforeTheNewStart) {
    const TrimCase& c = GetParam();
    auto handler = Create(c.type);
    ASSERT_NE(handler, nullptr);
    Bytes data(c.length);
    // Since 7 is odd, the pattern repeats only after 256 bytes, so data cut at the wrong place
    // does not pass for the right data.
    for (LONG i = 0; i < c.length; ++i) data[i] = static_cast<BYTE>(i * 7);
    TestSample sample(data);
    if (c.timed) sample.SetTimes(c.start, c.end);

    EXPECT_EQ(handler->TrimStart(&sample, c.trimTo), c.trimmed);
    EXPECT_EQ(sample.Data(), Bytes(data.begin() + c.dropped, data.end()));
    if (c.trimmed) {
        // The start becomes exactly the time asked for, even when rounding down to whole frames
        // dropped slightly less than that; the end does not move.
        EXPECT_EQ(sample.Start(), c.trimTo);
        EXPECT_EQ(sample.End(), c.end);
    } else if (c.timed) {
        EXPECT_EQ(sample.Start(), c.start);
    }
}

// One frame is 4 bytes and one second is 176400 bytes, the basis for the byte counts in the table
// below.
const CMediaType kPcm44k = WaveType(WAVE_FORMAT_PCM, 2, 44100, 16);

// The cut follows from the sample rate: 0.25 s is 11025 frames or 44100 bytes, and 1000 units are
// 4.41 frames, cut to 4 frames or 16 bytes. It does not scale with the sample's length: half of a
// claimed second is 88200 bytes, so a 17640-byte sample is emptied, and the 2 stray bytes of a
// partial frame go with it. In the very long span even the distance from start to new start,
// 0xD000000000000000, exceeds a signed 64-bit value. A new start before the sample's own is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimStart,
    testing::Values(
        TrimCase{"quarter_second", kPcm44k, 176400, true, 0, 10000000, 2500000, true, 44100},
        TrimCase{"truncates_to_whole_frames", kPcm44k, 176400, true, 0, 10000000, 1000, true, 16},
        TrimCase{"no_time_stamps", kPcm44k, 176400, false, 0, 0, 2500000, false, 0},
        TrimCase{"alaw_cannot_trim", WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8), 8000, true, 0,
                 10000000, 5000000, false, 0},
        // The times claim a second, the sample holds 0.1 s: it is emptied, never overrun.
        TrimCase{"claims_more_than_it_holds", kPcm44k, 17640, true, 0, 10000000, 5000000, true,
                 17640},
        TrimCase{"claims_more_with_a_partial_frame", kPcm44k, 17642, true, 0, 10000000, 5000000,
                 true, 17642},
        TrimCase{"span_too_long_for_64_bit_products", kPcm44k, 400, true, -0x7000000000000000LL,
                 0x7000000000000000LL, 0x6000000000000000LL, true, 400},
        TrimCase{"new_start_before_the_sample", kPcm44k, 400, true, 10000000, 20000000, 5000000,
                 false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
