/*
 * Pins down which handler the factory picks for a media type and what that handler then reports.
 * Two tables drive the parameterized tests: one maps a type to the expected handler class or to a
 * refusal, the other lists handler type, nominal rate, timescale and default duration. Both store
 * functions that build the type, and the test body passes the result to Create. A final test
 * overwrites the caller's format block after creation to show that the handler doesn't depend on
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "handler_fixtures.h"
#include "typehandlers/aac_handler.h"
#include "typehandlers/divx_handler.h"
#include "typehandlers/h264_byte_stream_handler.h"
#include "typehandlers/h264_handler.h"
#include "typehandlers/wave_handler.h"
#include "typehandlers/yuv_video_handler.h"

using namespace fixtures;
using namespace Muxer;

namespace {

// The array of five takes exactly a four-character literal and its terminator. Case matters:
// "divx" and "DIVX" give different GUIDs.
constexpr GUID Fourcc(const char (&c)[5]) {
    return FourccSubtype(MAKEFOURCC(c[0], c[1], c[2], c[3]));
}
// Its tail differs from the 0000-0010-8000-00AA00389B71 that FOURCC subtypes share, so Fourcc
// can't build it and it is spelled out.
constexpr GUID kH264Alternate = {
    0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};

const std::type_info* const kRefused = nullptr;

struct SelectionCase {
    const char* name;
    // Called inside the test, so each run gets a fresh type and the static table holds no format
    // blocks.
    std::function<CMediaType()> type;
    const std::type_info* handler;  // kRefused when no handler may take the type
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

// The matching sample size is 640 * 480 * 2 = 614400. A negative height means a top-down picture,
// which takes the same number of bytes.
CMediaType Yuy2(ULONG sampleSize, LONG height = 480, bool fixed = true) {
    CMediaType type = VideoInfoType(MEDIASUBTYPE_YUY2, 640, height, 16);
    type.SetSampleSize(sampleSize);
    // Must follow SetSampleSize, which marks the type as fixed-size when given a nonzero size. The
    // declared size stays in place, so only the flag differs from the accepted case.
    if (!fixed) type.SetVariableSize();
    return type;
}

// Only the declared length shrinks; the bytes stay allocated behind it. A length of 128 ends just
// before dwFlags in MPEG2VIDEOINFO, and 60 ends 12 bytes into the bitmap header of a
// VIDEOINFOHEADER.
CMediaType WithFormatLength(CMediaType type, ULONG length) {
    type.cbFormat = length;  // shorter than the structure its format type names
    return type;
}

// Subtype, format type and block stay those of an accepted type, so a refusal can only come from
// the major type.
CMediaType WithMajor(CMediaType type, const GUID& major) {
    type.SetType(&major);
    return type;
}

// The block keeps its old contents, so it no longer has to match the format type that labels it.
CMediaType WithFormatType(CMediaType type, const GUID& format) {
    type.SetFormatType(&format);
    return type;
}

// Many entries differ from a neighbour in one property only, which ties the change of outcome to
// that property. Keep that when adding cases.
const SelectionCase kSelectionCases[] = {
    // MPEG-4 Part 2: only with a VIDEOINFOHEADER.
    {"divx_videoinfo", [] { return VideoInfoType(Fourcc("divx"), 320, 240, 24); },
     &typeid(DivxHandler)},
    {"XVID_videoinfo", [] { return VideoInfoType(Fourcc("XVID"), 320, 240, 24); },
     &typeid(DivxHandler)},
    {"DX50_videoinfo", [] { return VideoInfoType(Fourcc("DX50"), 320, 240, 24); },
     &typeid(DivxHandler)},
    {"DIVX_videoinfo2", [] { return VideoInfo2Type(Fourcc("DIVX"), 320, 240, 24); }, kRefused},
    // H.264: length-prefixed only with a NAL length size of 1 to 4.
    {"AVC1_mpeg2_len4", [] { return Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 4, {}); },
     &typeid(H264Handler)},
    {"AVC1_mpeg2_len1", [] { return Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 1, {}); },
     &typeid(H264Handler)},
    {"AVC1_mpeg2_len0", [] { return Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 0, {}); },
     &typeid(H264ByteStreamHandler)},
    {"h264_mpeg2_len5", [] { return Mpeg2VideoType(Fourcc("h264"), 100, 40, 5, {}); },
     &typeid(H264ByteStreamHandler)},
    {"AVC1_mpeg2_block_ends_before_flags",
     [] { return WithFormatLength(Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 4, {}), 128); },
     &typeid(H264ByteStreamHandler)},
    {"H264_videoinfo", [] { return VideoInfoType(Fourcc("H264"), 640, 480, 24); },
     &typeid(H264ByteStreamHandler)},
    {"x264_videoinfo2", [] { return VideoInfo2Type(Fourcc("x264"), 640, 480, 24); },
     &typeid(H264ByteStreamHandler)},
    {"alternate_h264_guid", [] { return VideoInfoType(kH264Alternate, 640, 480, 24); },
     &typeid(H264ByteStreamHandler)},
    {"h264_format_none",
     [] { return WithFormatType(VideoInfoType(Fourcc("h264"), 640, 480, 24), FORMAT_None); },
     kRefused},
    // Raw video: the declared fixed sample size must be the padded frame size.
    {"yuy2_614400", [] { return Yuy2(614400); }, &typeid(YUVVideoHandler)},
    {"yuy2_614401", [] { return Yuy2(614401); }, kRefused},
    {"yuy2_variable_size", [] { return Yuy2(614400, 480, false); }, kRefused},
    {"yuy2_top_down", [] { return Yuy2(614400, -480); }, &typeid(YUVVideoHandler)},
    {"yuy2_videoinfo2",
     [] {
         // Subtype, dimensions and sample size equal those of the accepted 614400 case; only the
         // format type differs.
         CMediaType t = VideoInfo2Type(MEDIASUBTYPE_YUY2, 640, 480, 16);
         t.SetSampleSize(614400);
         return t;
     },
     kRefused},
    {"yuy2_zero_bits",
     [] {
         // Zero bits per pixel give a frame of 0 bytes, which equals the declared size of 0, so
         // comparing sizes alone would not refuse this type.
         CMediaType t = VideoInfoType(MEDIASUBTYPE_YUY2, 640, 480, 0);
         t.SetSampleSize(0);
         return t;
     },
     kRefused},
    {"yuy2_block_without_bitmap", [] { return WithFormatLength(Yuy2(614400), 60); }, kRefused},
    {"i420_352x288",
     [] {
         // A row takes 352 * 12 / 8 = 528 bytes, already a multiple of 4, and 528 * 288 = 152064.
         CMediaType t = VideoInfoType(MEDIASUBTYPE_I420, 352, 288, 12);
         t.SetSampleSize(152064);
         return t;
     },
     &typeid(YUVVideoHandler)},
    {"rgb24_outside_fourcc_base",
     [] {
         // The size is right for this picture, 640 * 480 * 3 = 921600, so the refusal has to come
         // from the subtype.
         CMediaType t = VideoInfoType(MEDIASUBTYPE_RGB24, 640, 480, 24);
         t.SetSampleSize(921600);
         return t;
     },
     kRefused},
    {"huge_frame_cannot_match",
     [] {
         // The frame needs about 2^31 * 2^31 * 2^16 = 2^78 bits, more than 64-bit arithmetic
         // holds. A product that wrapped around must not end up equal to the declared size.
         CMediaType t = VideoInfoType(MEDIASUBTYPE_YUY2, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF);
         t.SetSampleSize(0);
         return t;
     },
     kRefused},
    // Audio: by wFormatTag, with a WAVEFORMATEX.
    {"pcm", [] { return WaveType(WAVE_FORMAT_PCM, 2, 44100, 16); }, &typeid(WaveHandler)},
    {"alaw", [] { return WaveType(WAVE_FORMAT_ALAW, 1, 8000, 8); }, &typeid(WaveHandler)},
    {"mulaw", [] { return WaveType(WAVE_FORMAT_MULAW, 1, 8000, 8); }, &typeid(WaveHandler)},
    {"aac_tag_ff", [] { return WaveType(0x00FF, 2, 44100, 16); }, &typeid(AACHandler)},
    {"aac_tag_1234", [] { return WaveType(0x1234, 2, 44100, 16); }, &typeid(AACHandler)},
    {"mp3_tag", [] { return WaveType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16, {}, MEDIASUBTYPE_MP3); },
     kRefused},
    {"mp3_tag_aac_subtype",
     [] { return WaveType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16, {}, MEDIASUBTYPE_RAW_AAC1); },
     &typeid(AACHandler)},
    {"no_format_block_aac_subtype",
     [] { return MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, {}); },
     &typeid(AACHandler)},
    {"pcm_not_waveformatex",
     [] { return WithFormatType(WaveType(WAVE_FORMAT_PCM, 2, 44100, 16), FORMAT_VideoInfo); },
     kRefused},
    {"other_major_type",
     [] { return WithMajor(WaveType(WAVE_FORMAT_PCM, 2, 44100, 16), MEDIATYPE_Text); }, kRefused},
};

class HandlerSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(HandlerSelection, PicksTheHandlerAndCanHandleAgrees) {
    const CMediaType type = GetParam().type();
    auto handler = Create(type);
    // CanHandle and the factory must give the same answer for accepted and refused types alike.
    EXPECT_EQ(TypeHandler::CanHandle(type), handler != nullptr);
    if (GetParam().handler == kRefused) {
        EXPECT_EQ(handler, nullptr);
    } else {
        // Has to stop the test on null, because typeid of a dereferenced null pointer throws.
        ASSERT_NE(handler, nullptr);
        // Compares the exact dynamic class, so a subclass of the expected handler would fail too.
        EXPECT_EQ(typeid(*handler), *GetParam().handler);
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Types, HandlerSelection, testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnswersCase {
    const char* name;
    std::function<CMediaType()> type;
    DWORD handlerType;
    bool video;
    // Nominal, not measured: the video cases expect 30 even where the format says 400000 per
    // frame, which is 25 fps.
    DWORD rate;
    // Video cases expect 90000 and audio cases their sample rate, also above 16 bits as with
    // 96000. A sample rate of 0 falls back to 45000.
    DWORD timescale;
    // In 100 ns units: 333333 is a thirtieth of a second, rounded down, and 200000 is 20 ms,
    // matching the audio rate of 50.
    LONGLONG defaultDuration;
};

void PrintTo(const AnswersCase& c, std::ostream* os) {
    *os << c.name;
}

const AnswersCase kAnswersCases[] = {
    // DivX keeps the nominal 30 fps duration whatever the stream's frame rate.
    {"divx_25fps", [] { return VideoInfoType(Fourcc("DIVX"), 320, 240, 24, 400000); },
     Mp4::BoxType("vide"), true, 30, 90000, 333333},
    {"h264_from_format",
     [] { return Mpeg2VideoType(Fourcc("AVC1"), 100, 40, 4, {}, 640, 480, 400000); },
     Mp4::BoxType("vide"), true, 30, 90000, 400000},
    {"h264_byte_stream_from_format",
     [] { return VideoInfoType(Fourcc("H264"), 640, 480, 24, 416667); }, Mp4::BoxType("vide"), true,
     30, 90000, 416667},
    {"h264_without_frame_rate", [] { return VideoInfoType(Fourcc("H264"), 640, 480, 24, 0); },
     Mp4::BoxType("vide"), true, 30, 90000, 333333},
    {"yuv", [] { return Yuy2(614400); }, Mp4::BoxType("vide"), true, 30, 90000, 333333},
    {"aac_48k", [] { return WaveType(0xFF, 2, 48000, 16); }, Mp4::BoxType("soun"), false, 50, 48000,
     200000},
    {"pcm_96k", [] { return WaveType(WAVE_FORMAT_PCM, 2, 96000, 16); }, Mp4::BoxType("soun"), false,
     50, 96000, 200000},
    {"pcm_65535", [] { return WaveType(WAVE_FORMAT_PCM, 1, 65535, 16); }, Mp4::BoxType("soun"),
     false, 50, 65535, 200000},
    // A zero rate would make every conversion back from the timescale divide by zero.
    {"pcm_zero_rate", [] { return WaveType(WAVE_FORMAT_PCM, 2, 0, 16); }, Mp4::BoxType("soun"),
     false, 50, 45000, 200000},
};

class HandlerAnswers : public testing::TestWithParam<AnswersCase> {};

TEST_P(HandlerAnswers, KindRateTimescaleAndDuration) {
    auto handler = Create(GetParam().type());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->HandlerType(), GetParam().handlerType);
    EXPECT_EQ(handler->IsVideo(), GetParam().video);
    EXPECT_EQ(handler->IsAudio(), !GetParam().video);
    EXPECT_EQ(handler->NominalRate(), GetParam().rate);
    EXPECT_EQ(handler->Timescale(), GetParam().timescale);
    EXPECT_EQ(handler->DefaultDuration(), GetParam().defaultDuration);
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerAnswers, testing::ValuesIn(kAnswersCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandlerFactory, HandlerKeepsItsOwnCopyOfTheFormatBlock) {
    // The five extra bytes sit directly behind the VIDEOINFOHEADER and are what
    // DecoderConfiguration must return.
    CMediaType type = VideoInfoType(Fourcc("DIVX"), 320, 240, 24, 400000, {0, 0, 1, 0x20, 0xAA});
    auto handler = Create(type);
    ASSERT_NE(handler, nullptr);
    // Covers the header and the extra bytes, so a handler still pointing into this block would
    // report neither the old width nor the old configuration.
    std::memset(type.Format(), 0xEE, type.FormatLength());  // upstream reuses its buffer
    EXPECT_EQ(handler->Width(), 320u);
    // The cast is unchecked and holds only as long as this type selects DivxHandler.
    EXPECT_EQ(static_cast<DivxHandler&>(*handler).DecoderConfiguration(),
              (Bytes{0, 0, 1, 0x20, 0xAA}));
}

}  // namespace
