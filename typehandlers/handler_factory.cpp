// Which handler records a media type. CanHandle and CreateHandler apply the same tests.
#include <memory>
#include <new>

#include "typehandlers/aac_handler.h"
#include "typehandlers/divx_handler.h"
#include "typehandlers/h264_byte_stream_handler.h"
#include "typehandlers/h264_handler.h"
#include "typehandlers/hevc_byte_stream_handler.h"
#include "typehandlers/hevc_handler.h"
#include "typehandlers/wave_handler.h"
#include "typehandlers/yuv_video_handler.h"

namespace Muxer {

namespace {

// An H.264 subtype some capture sources offer besides the FOURCC-based ones.
constexpr GUID kH264AlternateSubtype = {
    0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};

// The array reference admits only literals of four characters plus the terminator, so a code of
// another length does not compile.
constexpr GUID Fourcc(const char (&code)[5]) {
    return FourccSubtype(MAKEFOURCC(code[0], code[1], code[2], code[3]));
}

// The outcome of the selection, kept apart from construction so that CanHandle can answer without
// creating a handler. A new kind needs both a test in SelectVideo or SelectAudio and a case in
// Construct.
enum class HandlerKind {
    kNone,
    kDivx,
    kH264,
    kH264ByteStream,
    kHevc,
    kHevcByteStream,
    kYUVVideo,
    kAAC,
    kWave
};

bool IsOneOf(REFGUID subtype, std::initializer_list<GUID> candidates) {
    for (const GUID& candidate : candidates) {
        if (subtype == candidate) return true;
    }
    return false;
}

// The frame size a raw picture of this bitmap header needs: rows padded to 32 bits.
// Computed in 64 bits with every step checked; false when it cannot be a 32-bit size.
bool RawFrameSize(const BitmapFields& bitmap, ULONGLONG* size) {
    // For 640 pixels of 16 bits, 10240 + 31 = 10271 bits make 320 whole 32-bit words, a stride of
    // 1280 bytes. With 480 rows the frame needs 614400 bytes.
    const LONGLONG rowBits = LONGLONG{bitmap.width} * bitmap.bitCount + 31;  // |.| < 2^47
    const ULONGLONG stride =
        static_cast<ULONGLONG>(rowBits / 32 < 0 ? -(rowBits / 32) : rowBits / 32) * 4;
    const ULONGLONG rows = Magnitude(bitmap.height);
    // Dividing the limit tests the product before it is formed. Zero rows skip the division and
    // give a size of 0.
    if (rows != 0 && stride > 0xFFFFFFFFULL / rows) return false;
    *size = stride * rows;
    return true;
}

// Raw video is accepted only when the declared sample size equals the computed frame size exactly.
// The one formula also covers the planar layouts, as their bit count averages all planes: 640x480
// at 12 bits has a stride of 960 and a size of 460800, which is 640 * 480 * 3 / 2.
bool IsRecordableRawVideo(const AM_MEDIA_TYPE& type) {
    if (!IsOneOf(type.subtype, {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY, MEDIASUBTYPE_YV12,
                                MEDIASUBTYPE_NV12, MEDIASUBTYPE_I420}) ||
        type.formattype != FORMAT_VideoInfo) {
        return false;
    }
    const BitmapFields bitmap = ReadBitmap(FormatBlock(type), kVideoInfoBitmap);
    // A bit count of 0 would give a stride and size of 0, and that would match the 0 used below
    // for types without fixed-size samples.
    if (bitmap.bitCount == 0) return false;
    ULONGLONG frameSize = 0;
    const ULONG sampleSize = type.bFixedSizeSamples ? type.lSampleSize : 0;
    return RawFrameSize(bitmap, &frameSize) && frameSize == sampleSize;
}

// Length-prefixed when an MPEG2VIDEOINFO names a NAL length size of 1 to 4 in dwFlags;
// an Annex B byte stream otherwise.
bool IsLengthPrefixed(const AM_MEDIA_TYPE& type) {
    // In the other format types the bytes at this offset are not dwFlags, so the format type must
    // be tested before the field is read.
    if (type.formattype != FORMAT_MPEG2Video) return false;
    const DWORD lengthSize = FormatBlock(type).Field<DWORD>(offsetof(MPEG2VIDEOINFO, dwFlags));
    return lengthSize >= 1 && lengthSize <= 4;
}

bool IsVideoFormatType(const AM_MEDIA_TYPE& type) {
    return type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2 ||
           type.formattype == FORMAT_MPEG2Video;
}

// Compressed subtypes are tested first, and raw video is the last resort. FOURCC subtypes compare
// exactly, so each accepted upper or lower case spelling has to be listed.
HandlerKind SelectVideo(const AM_MEDIA_TYPE& type) {
    if (IsOneOf(type.subtype, {Fourcc("divx"), Fourcc("XVID"), Fourcc("DIVX"), Fourcc("DX50")})) {
        return type.formattype == FORMAT_VideoInfo ? HandlerKind::kDivx : HandlerKind::kNone;
    }
    if (IsOneOf(type.subtype, {Fourcc("x264"), Fourcc("H264"), Fourcc("h264"), Fourcc("AVC1"),
                               kH264AlternateSubtype})) {
        // Without a known video format type control falls through to the raw test, which ends in
        // kNone because no H.264 subtype is in its list.
        if (IsVideoFormatType(type))
            return IsLengthPrefixed(type) ? HandlerKind::kH264 : HandlerKind::kH264ByteStream;
    }
    if (IsOneOf(type.subtype, {Fourcc("HEVC"), Fourcc("H265"), Fourcc("HVC1")})) {
        if (!IsVideoFormatType(type)) return HandlerKind::kNone;
        return IsLengthPrefixed(type) ? HandlerKind::kHevc : HandlerKind::kHevcByteStream;
    }
    return IsRecordableRawVideo(type) ? HandlerKind::kYUVVideo : HandlerKind::kNone;
}

HandlerKind SelectAudio(const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_WaveFormatEx) return HandlerKind::kNone;
    // A block too short for the tag reads as 0 and lands in the default case, where the subtype
    // alone decides.
    switch (FormatBlock(type).Field<WORD>(offsetof(WAVEFORMATEX, wFormatTag))) {
        case WAVE_FORMAT_PCM: {
            // Whole bytes per sample only: other depths have no entry that says them.
            const WORD bits = FormatBlock(type).Field<WORD>(offsetof(WAVEFORMATEX, wBitsPerSample));
            return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? HandlerKind::kWave
                                                                       : HandlerKind::kNone;
        }
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW:
            return HandlerKind::kWave;
        case 0x00FF:  // raw AAC
        case 0x1234:  // AAC as some encoders tag it
            return HandlerKind::kAAC;
        default:
            return type.subtype == MEDIASUBTYPE_RAW_AAC1 ? HandlerKind::kAAC : HandlerKind::kNone;
    }
}

// The single decision behind both CanHandle and CreateHandler; a rule added anywhere else would
// let the two disagree.
HandlerKind Select(const AM_MEDIA_TYPE& type) {
    if (type.majortype == MEDIATYPE_Video) return SelectVideo(type);
    if (type.majortype == MEDIATYPE_Audio) return SelectAudio(type);
    return HandlerKind::kNone;
}

// Expects the kind that Select chose for this same type and does not test the type again; kNone
// yields null.
std::unique_ptr<TypeHandler> Construct(HandlerKind kind, const AM_MEDIA_TYPE& type) {
    switch (kind) {
        case HandlerKind::kDivx:
            return std::make_unique<DivxHandler>(type);
        case HandlerKind::kH264:
            return std::make_unique<H264Handler>(type);
        case HandlerKind::kH264ByteStream:
            return std::make_unique<H264ByteStreamHandler>(type);
        case HandlerKind::kHevc:
            return std::make_unique<HevcHandler>(type);
        case HandlerKind::kHevcByteStream:
            return std::make_unique<HevcByteStreamHandler>(type);
        case HandlerKind::kYUVVideo:
            return std::make_unique<YUVVideoHandler>(type);
        case HandlerKind::kAAC:
            return std::make_unique<AACHandler>(type);
        case HandlerKind::kWave:
            return std::make_unique<WaveHandler>(type);
        case HandlerKind::kNone:
            break;
    }
    return nullptr;
}

}  // namespace

bool TypeHandler::CanHandle(const AM_MEDIA_TYPE& type) {
    return Select(type) != HandlerKind::kNone;
}

// The caller owns the returned handler. Null stands for an unsupported type as well as for memory
// running out, whether that throws or shows only as a lost format block.
TypeHandler* TypeHandler::CreateHandler(const AM_MEDIA_TYPE& type) {
    try {
        std::unique_ptr<TypeHandler> handler = Construct(Select(type), type);
        // The media type copy drops its format block when memory runs out.
        if (handler == nullptr || handler->type_.cbFormat != FormatBlock(type).Length())
            return nullptr;
        // Until this point the unique_ptr frees the handler on every early return.
        return handler.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace Muxer
