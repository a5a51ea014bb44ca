/*
 * Translates libavcodec stream parameters into the DirectShow media type a capture source would
 * offer. MakeCaptureType chooses by codec and hands over to a builder for the matching format
 * block: VIDEOINFOHEADER, MPEG2VIDEOINFO or WAVEFORMATEX. H.264 and HEVC take one of two routes,
 * depending on whether their extradata is a configuration record or not. For integer PCM that WAVE
 * cannot hold as it is, the type carries conversion flags, which ToWaveSamples later applies to
 * the packet data.
 */
#include "tools/media/capture_media_type.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include "mp4base/reference_time.h"

namespace {

// Length of a frame in REFERENCE_TIME units, with the fraction cut off: 25 frames per second gives
// 400000. A rate of zero or below gives 0, which stands for unknown and avoids the division.
REFERENCE_TIME FrameDuration(double framesPerSecond) {
    return framesPerSecond > 0 ? static_cast<REFERENCE_TIME>(Mp4::kUnitsPerSecond / framesPerSecond)
                               : 0;
}

void FillBitmap(BITMAPINFOHEADER* bmi, const AVCodecParameters& codec, WORD bitCount,
                DWORD compression, DWORD imageSize) {
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = codec.width;
    bmi->biHeight = codec.height;
    bmi->biPlanes = 1;
    bmi->biBitCount = bitCount;
    bmi->biCompression = compression;
    bmi->biSizeImage = imageSize;
}

// An imageSize of 0 means compressed video: samples vary in size and may depend on earlier ones.
// For raw video the caller passes the frame size here and sets the fixed sample size itself.
void SetVideoInfo(CaptureType* out, const AVCodecParameters& codec, double fps, const GUID& subtype,
                  WORD bitCount, DWORD compression, DWORD imageSize, const BYTE* extra,
                  size_t extraSize) {
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + extraSize, 0);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    vih->rcSource = {0, 0, codec.width, codec.height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = FrameDuration(fps);
    vih->dwBitRate = static_cast<DWORD>(codec.bit_rate);
    FillBitmap(&vih->bmiHeader, codec, bitCount, compression, imageSize);
    // The codec's extra bytes follow the header directly. biSize counts the bitmap header alone,
    // so the length of the format block is what reveals them.
    if (extraSize != 0) std::memcpy(block.data() + sizeof(VIDEOINFOHEADER), extra, extraSize);
    out->type.SetType(&MEDIATYPE_Video);
    out->type.SetSubtype(&subtype);
    out->type.SetFormatType(&FORMAT_VideoInfo);
    out->type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    if (imageSize == 0) {
        out->type.SetVariableSize();
        out->type.SetTemporalCompression(TRUE);
    }
}

// A length-prefixed video type: MPEG2VIDEOINFO whose sequence header holds the
// configuration's parameter sets, with the profile, level and NAL length size.
void SetMpeg2VideoInfo(CaptureType* out, const AVCodecParameters& codec, double fps,
                       DWORD compression, const GUID& subtype, const std::vector<BYTE>& sets,
                       DWORD profile, DWORD level, DWORD lengthSize) {
    const ULONG formatBytes = SIZE_MPEG2VIDEOINFO(static_cast<ULONG>(sets.size()));
    // Room for the whole structure even when the sequence header is shorter than its
    // one-DWORD placeholder; the format block itself is cut to formatBytes.
    std::vector<BYTE> block(std::max<size_t>(formatBytes, sizeof(MPEG2VIDEOINFO)), 0);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    info->hdr.rcSource = {0, 0, codec.width, codec.height};
    info->hdr.rcTarget = info->hdr.rcSource;
    info->hdr.AvgTimePerFrame = FrameDuration(fps);
    // The picture's own dimensions serve as the aspect ratio, which amounts to square pixels.
    info->hdr.dwPictAspectRatioX = static_cast<DWORD>(codec.width);
    info->hdr.dwPictAspectRatioY = static_cast<DWORD>(codec.height);
    FillBitmap(&info->hdr.bmiHeader, codec, 24, compression, 0);
    info->dwProfile = profile;
    info->dwLevel = level;
    // For length-prefixed video dwFlags holds the size in bytes of the length in front of each NAL
    // unit in the samples. It is unrelated to the 2-byte lengths inside the sequence header.
    info->dwFlags = lengthSize;
    info->cbSequenceHeader = static_cast<DWORD>(sets.size());
    std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sets.data(),
                sets.size());
    out->type.SetType(&MEDIATYPE_Video);
    out->type.SetSubtype(&subtype);
    out->type.SetFormatType(&FORMAT_MPEG2Video);
    out->type.SetFormat(block.data(), formatBytes);
    out->type.SetVariableSize();
    out->type.SetTemporalCompression(TRUE);
}

// avcC (ISO/IEC 14496-15 5.2.4.1): version, profile, compatibility, level, length size,
// SPS count, then length-prefixed SPSs, PPS count, length-prefixed PPSs.
bool AvcConfigToMpeg2VideoInfo(CaptureType* out, const AVCodecParameters& codec, double fps,
                               std::string* why) {
    const BYTE* c = codec.extradata;
    const size_t n = static_cast<size_t>(codec.extradata_size);
    std::vector<BYTE> sets;
    // Byte 5 holds the SPS count, so the first SPS length is at byte 6.
    size_t pos = 6;
    // Copies count parameter sets together with their 2-byte big-endian lengths and moves pos past
    // them. Both the length field and the body are checked against n before they are read; a set
    // that runs over the end stops the copy.
    auto copySets = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (pos + 2 > n) return false;
            size_t len = (size_t(c[pos]) << 8) | c[pos + 1];
            if (pos + 2 + len > n) return false;
            sets.insert(sets.end(), c + pos, c + pos + 2 + len);
            pos += 2 + len;
        }
        return true;
    };
    // The order of the tests matters: n >= 7 guards c[5], and pos < n guards the PPS count read
    // below. With c[5] = 0xE1 there is one SPS; if it is 25 bytes long, pos moves from 6 to 33,
    // where the PPS count lies.
    bool ok = n >= 7 && copySets(c[5] & 0x1F) && pos < n;
    if (ok) {
        const size_t pictureSets = c[pos++];
        // Bytes that follow the last PPS are not examined and do not make the record malformed.
        ok = copySets(pictureSets);
    }
    if (!ok) {
        *why = "its H.264 configuration (avcC) is malformed";
        return false;
    }
    // The low two bits of byte 4 store the NAL length size less one, so 0xFF gives 4.
    SetMpeg2VideoInfo(out, codec, fps, MAKEFOURCC('a', 'v', 'c', '1'), MEDIASUBTYPE_AVC1, sets,
                      c[1], c[3], (c[4] & 3) + 1u);
    out->description = "H.264 (length-prefixed, avcC)";
    return true;
}

// hvcC (ISO/IEC 14496-15 8.3.3.1): 22 fixed bytes, the array count, then arrays of
// 16-bit length-prefixed NAL units. The units keep their 2-byte lengths in the sequence
// header, as the demuxer offers them and the muxer reads them.
bool HevcConfigToMpeg2VideoInfo(CaptureType* out, const AVCodecParameters& codec, double fps,
                                std::string* why) {
    const BYTE* c = codec.extradata;
    const size_t n = static_cast<size_t>(codec.extradata_size);
    std::vector<BYTE> units;
    size_t pos = 23;
    // Without 23 bytes the loop condition stops at ok and c[22] is not read.
    bool ok = n >= pos;
    for (size_t array = 0; ok && array < c[22]; ++array) {
        // Each array opens with a type byte and a 16-bit unit count. The type is skipped, since
        // every NAL unit states its own type in its header.
        ok = pos + 3 <= n;
        if (!ok) break;
        const size_t count = (size_t(c[pos + 1]) << 8) | c[pos + 2];
        pos += 3;
        for (size_t i = 0; ok && i < count; ++i) {
            ok = pos + 2 <= n;
            // A length field that would lie past the end is not read; len becomes 0 and ok ends
            // both loops. For a good array at 23 with one unit of 24 bytes, pos goes to 26 and
            // then to 52.
            const size_t len = ok ? (size_t(c[pos]) << 8) | c[pos + 1] : 0;
            ok = ok && pos + 2 + len <= n;
            if (ok) units.insert(units.end(), c + pos, c + pos + 2 + len);
            pos += 2 + len;
        }
    }
    if (!ok) {
        *why = "its HEVC configuration (hvcC) is malformed";
        return false;
    }
    // The mask on byte 1 keeps the profile number and drops the profile space and tier bits above
    // it. The NAL length size is again stored less one.
    SetMpeg2VideoInfo(out, codec, fps, MAKEFOURCC('H', 'E', 'V', 'C'), kHevcSubtype, units,
                      c[1] & 0x1Fu, c[12], (c[21] & 3) + 1u);
    out->description = "HEVC (length-prefixed, hvcC)";
    return true;
}

// Builds a WAVEFORMATEX with any codec configuration appended and counted in cbSize. The block
// size and byte rate follow from bits as for PCM: 2 channels of 24 bits at 48000 Hz give 6 and
// 288000. Zero bits means no fixed block, with an alignment of 1 and a rate of 0.
void SetWaveFormat(CaptureType* out, WORD tag, const AVCodecParameters& codec, WORD bits,
                   const BYTE* extra, size_t extraSize, const GUID& subtype) {
    std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extraSize, 0);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(block.data());
    const WORD channels = static_cast<WORD>(codec.ch_layout.nb_channels);
    wfx->wFormatTag = tag;
    wfx->nChannels = channels;
    wfx->nSamplesPerSec = static_cast<DWORD>(codec.sample_rate);
    wfx->wBitsPerSample = bits;
    wfx->nBlockAlign = bits != 0 ? static_cast<WORD>(channels * bits / 8) : 1;
    wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * (bits != 0 ? wfx->nBlockAlign : 0);
    wfx->cbSize = static_cast<WORD>(extraSize);
    if (extraSize != 0) std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra, extraSize);
    out->type.SetType(&MEDIATYPE_Audio);
    out->type.SetSubtype(&subtype);
    out->type.SetFormatType(&FORMAT_WaveFormatEx);
    out->type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    if (bits != 0) out->type.SetSampleSize(wfx->nBlockAlign);
}

// A compressed picture can outgrow any fixed buffer: intra or lossless coding of a noisy
// picture comes close to its raw size or beyond it (x264 codes 4:4:4 noise losslessly in
// 1.6 times the raw size). Room for twice the raw picture and its headers, never below the
// 4 MiB that serves ordinary streams, and capped so that a bogus picture size cannot ask
// for gigabytes.
LONG CompressedVideoBufferBytes(const AVCodecParameters& codec) {
    constexpr LONGLONG kLeast = 4 << 20;
    constexpr LONGLONG kMost = 256 << 20;
    // Without a usable picture size there is nothing to compute from, so the minimum is returned.
    if (codec.width <= 0 || codec.height <= 0) return static_cast<LONG>(kLeast);
    // The result is negative when the pixel format is unknown, which the fallback below catches.
    // The 64-bit type keeps the later doubling from overflowing.
    LONGLONG raw = av_image_get_buffer_size(static_cast<AVPixelFormat>(codec.format), codec.width,
                                            codec.height, 1);
    if (raw <= 0) raw = LONGLONG{codec.width} * codec.height * 3;  // as 8-bit 4:4:4
    // 1920x1080 in 8-bit 4:2:0 is 3110400 bytes raw and gets 7269376. 640x480 would get 1970176
    // and is raised to 4194304.
    return static_cast<LONG>(std::clamp(raw * 2 + (1 << 20), kLeast, kMost));
}

}  // namespace

// Works in place and keeps the size of the data. MakeCaptureType sets at most one of the two
// conversions, since 8-bit samples have no byte order.
void ToWaveSamples(const PcmConversion& conversion, std::vector<BYTE>* data) {
    if (conversion.swapBytes > 1) {
        // swapBytes is the sample width in bytes, so a 24-bit sample 12 34 56 becomes 56 34 12. An
        // incomplete sample at the end of the data is left as it is.
        const size_t width = static_cast<size_t>(conversion.swapBytes);
        for (size_t at = 0; at + width <= data->size(); at += width)
            std::reverse(data->begin() + static_cast<std::ptrdiff_t>(at),
                         data->begin() + static_cast<std::ptrdiff_t>(at + width));
    }
    // Flipping the top bit moves signed 8-bit values to the unsigned range: silence goes from 0x00
    // to 0x80, and the lowest value from 0x80 to 0x00.
    if (conversion.flipSign)
        for (BYTE& b : *data) b ^= 0x80;
}

// Pass a fresh *out: adts is set here but not cleared, and the pcm flags are written by the
// integer PCM cases alone. On false *out may be partly filled, for example with bufferBytes, and
// should not be used. Audio cases leave bufferBytes untouched.
bool MakeCaptureType(const AVCodecParameters& codec, double fps, CaptureType* out,
                     std::string* why) {
    const std::string name = avcodec_get_name(codec.codec_id);
    switch (codec.codec_id) {
        case AV_CODEC_ID_H264:
            out->bufferBytes = CompressedVideoBufferBytes(codec);
            // An avcC record starts with version 1, whereas an Annex B start code begins with zero
            // bytes. A record that passes this test but does not parse is refused; it does not
            // fall back to the byte stream type.
            if (codec.extradata_size >= 7 && codec.extradata[0] == 1)
                return AvcConfigToMpeg2VideoInfo(out, codec, fps, why);
            SetVideoInfo(out, codec, fps, MEDIASUBTYPE_H264, 24, MAKEFOURCC('H', '2', '6', '4'), 0,
                         nullptr, 0);
            out->description = "H.264 (Annex B byte stream)";
            return true;
        case AV_CODEC_ID_HEVC:
            out->bufferBytes = CompressedVideoBufferBytes(codec);
            // The same distinction as for H.264, with 23 bytes as the smallest hvcC that includes
            // its array count.
            if (codec.extradata_size >= 23 && codec.extradata[0] == 1)
                return HevcConfigToMpeg2VideoInfo(out, codec, fps, why);
            SetVideoInfo(out, codec, fps, kHevcSubtype, 24, MAKEFOURCC('H', 'E', 'V', 'C'), 0,
                         nullptr, 0);
            out->description = "HEVC (Annex B byte stream)";
            return true;
        case AV_CODEC_ID_MPEG4:
            out->bufferBytes = CompressedVideoBufferBytes(codec);
            // The extradata travels behind the VIDEOINFOHEADER; a size of zero or below appends
            // nothing.
            SetVideoInfo(out, codec, fps, MEDIASUBTYPE_XVID, 24, MAKEFOURCC('X', 'V', 'I', 'D'), 0,
                         codec.extradata,
                         codec.extradata_size > 0 ? static_cast<size_t>(codec.extradata_size) : 0);
            out->description = "MPEG-4 Part 2";
            return true;
        case AV_CODEC_ID_RAWVIDEO: {
            const auto format = static_cast<AVPixelFormat>(codec.format);
            LONG bytes = 0;
            if (format == AV_PIX_FMT_YUYV422) {
                // Two bytes per pixel in a single plane: 640x480 takes 614400 bytes.
                bytes = codec.width * 2 * codec.height;
                SetVideoInfo(out, codec, fps, MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'),
                             bytes, nullptr, 0);
                out->description = "YUY2";
            } else if (format == AV_PIX_FMT_YUV420P && codec.width % 2 == 0 &&
                       codec.height % 2 == 0) {
                // A full luma plane and two quarter-size chroma planes: 640x480 takes 460800
                // bytes. This holds for even sizes only; a 3x3 picture would need 9 + 4 + 4 = 17
                // bytes where the formula gives 13.
                bytes = codec.width * codec.height * 3 / 2;
                SetVideoInfo(out, codec, fps, MEDIASUBTYPE_I420, 12, MAKEFOURCC('I', '4', '2', '0'),
                             bytes, nullptr, 0);
                out->description = "I420";
            } else {
                *why = "raw video other than YUY2 and I420 (with even sizes) is not recorded";
                return false;
            }
            // Raw frames all have the same size, so the sample size and the buffer are exactly one
            // frame.
            out->type.SetSampleSize(static_cast<ULONG>(bytes));
            out->bufferBytes = bytes;
            return true;
        }
        case AV_CODEC_ID_AAC:
            // Extradata means raw AAC frames described by that configuration, which goes behind
            // the WAVEFORMATEX. Without it the stream is taken as ADTS, and the adts flag tells
            // later stages so.
            if (codec.extradata_size > 0) {
                SetWaveFormat(out, 0xFF, codec, 16, codec.extradata,
                              static_cast<size_t>(codec.extradata_size), MEDIASUBTYPE_RAW_AAC1);
                out->description = "AAC (AudioSpecificConfig)";
            } else {
                SetWaveFormat(out, 0xFF, codec, 16, nullptr, 0, MEDIASUBTYPE_RAW_AAC1);
                out->description = "AAC (ADTS)";
                out->adts = true;
            }
            // Compressed: no fixed block size.
            out->type.SetVariableSize();
            // SetWaveFormat was given 16 bits and so worked out PCM figures, such as an alignment
            // of 4 for stereo. They mean nothing for AAC and are overwritten in the stored format
            // block.
            reinterpret_cast<WAVEFORMATEX*>(out->type.Format())->nBlockAlign = 1;
            reinterpret_cast<WAVEFORMATEX*>(out->type.Format())->nAvgBytesPerSec = 0;
            return true;
        case AV_CODEC_ID_PCM_S16LE:
        case AV_CODEC_ID_PCM_S24LE:
        case AV_CODEC_ID_PCM_S32LE:
        case AV_CODEC_ID_PCM_U8:
        case AV_CODEC_ID_PCM_S16BE:
        case AV_CODEC_ID_PCM_S24BE:
        case AV_CODEC_ID_PCM_S32BE:
        case AV_CODEC_ID_PCM_S8: {
            // A capture source delivers WAVE PCM: little-endian, 8-bit unsigned. Other
            // orders are converted as the packets are read (ToWaveSamples).
            const WORD bits = static_cast<WORD>(av_get_bits_per_sample(codec.codec_id));
            // Bit depth and rate describe the samples after conversion. Byte swapping and sign
            // flipping keep the width, so the sizes hold for the source data too.
            SetWaveFormat(out, WAVE_FORMAT_PCM, codec, bits, nullptr, 0, MEDIASUBTYPE_PCM);
            const bool bigEndian = codec.codec_id == AV_CODEC_ID_PCM_S16BE ||
                                   codec.codec_id == AV_CODEC_ID_PCM_S24BE ||
                                   codec.codec_id == AV_CODEC_ID_PCM_S32BE;
            // A width of 3 for 24-bit big-endian samples; 0 tells ToWaveSamples to leave the order
            // alone.
            out->pcm.swapBytes = bigEndian ? bits / 8 : 0;
            out->pcm.flipSign = codec.codec_id == AV_CODEC_ID_PCM_S8;
            out->description = "PCM " + std::to_string(bits) + "-bit" +
                               (bigEndian ? " big-endian" : "") +
                               (out->pcm.flipSign ? " signed" : "");
            return true;
        }
        case AV_CODEC_ID_PCM_F32LE:
        case AV_CODEC_ID_PCM_F32BE:
        case AV_CODEC_ID_PCM_F64LE:
        case AV_CODEC_ID_PCM_F64BE:
            *why = "floating-point PCM (" + name +
                   ") is not recorded; convert it to integer PCM first, for example with "
                   "ffmpeg -c:a pcm_s24le";
            return false;
        case AV_CODEC_ID_PCM_ALAW:
            // Each sample is coded in 8 bits, so the PCM arithmetic in SetWaveFormat holds here as
            // well: one byte per channel in a block.
            SetWaveFormat(out, WAVE_FORMAT_ALAW, codec, 8, nullptr, 0, MEDIASUBTYPE_ALAW);
            out->description = "A-law";
            return true;
        case AV_CODEC_ID_PCM_MULAW:
            SetWaveFormat(out, WAVE_FORMAT_MULAW, codec, 8, nullptr, 0, MEDIASUBTYPE_MULAW);
            out->description = "mu-law";
            return true;
        default:
            *why = name + " is not a format Talvern records";
            return false;
    }
}
