/*
 * Builds the complete uncompressed media type for a decoder's output, either from a compressed
 * video type or from a sound's rate and channel count, and tests whether a type proposed later
 * still matches it. Both makers check their numbers before touching `decoded`, so a refused size
 * or rate leaves the caller's type as it was. I420Size supplies the sample size stored in the
 * picture type. The comparison relies on the format blocks the makers allocate.
 */
#include "tools/media/decoded_types.h"

#include <cstdlib>
#include <cstring>

namespace {

// The result points into the format block of `type`, so it lives no longer than that block.
// MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, which is why one cast serves both of the newer
// formats.
const BITMAPINFOHEADER* CompressedBitmap(const CMediaType& type, REFERENCE_TIME* avgTimePerFrame) {
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        *avgTimePerFrame = info->AvgTimePerFrame;
        return &info->bmiHeader;
    }
    if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        *avgTimePerFrame = info->AvgTimePerFrame;
        return &info->bmiHeader;
    }
    return nullptr;
}

// Pictures beyond this are refused rather than given buffers of gigabytes.
constexpr LONG kMaxSide = 16384;

}  // namespace

bool MakePictureType(const CMediaType& compressed, CMediaType* decoded, std::string* error) {
    REFERENCE_TIME avgTimePerFrame = 0;
    const BITMAPINFOHEADER* bitmap = CompressedBitmap(compressed, &avgTimePerFrame);
    if (bitmap == nullptr) {
        *error = "the video format block is missing";
        return false;
    }
    const LONG width = bitmap->biWidth;
    // A negative biHeight marks a top-down bitmap; only the magnitude counts for the decoded
    // planes.
    const LONG height = std::abs(bitmap->biHeight);
    // The upper limit also keeps I420Size within a 32-bit LONG: 16384x16384 needs 402653184 bytes.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        *error = "the picture size " + std::to_string(width) + "x" + std::to_string(height) +
                 " is unusable";
        return false;
    }
    decoded->InitMediaType();
    decoded->SetType(&MEDIATYPE_Video);
    decoded->SetSubtype(&MEDIASUBTYPE_I420);
    decoded->SetFormatType(&FORMAT_VideoInfo);
    decoded->SetTemporalCompression(FALSE);
    decoded->SetSampleSize(static_cast<ULONG>(I420Size(width, height)));
    auto* info =
        reinterpret_cast<VIDEOINFOHEADER*>(decoded->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr) {
        *error = "out of memory";
        return false;
    }
    std::memset(info, 0, sizeof(VIDEOINFOHEADER));
    info->rcSource = {0, 0, width, height};
    info->rcTarget = info->rcSource;
    info->AvgTimePerFrame = avgTimePerFrame;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    // Eight bits of Y per pixel, plus U and V at a quarter of the resolution each, average 12
    // bits.
    info->bmiHeader.biBitCount = 12;
    info->bmiHeader.biCompression = MAKEFOURCC('I', '4', '2', '0');
    info->bmiHeader.biSizeImage = static_cast<DWORD>(I420Size(width, height));
    return true;
}

bool MakeSoundType(int rate, int channels, CMediaType* decoded, std::string* error) {
    if (rate <= 0 || channels <= 0 || channels > kMaxDecodedChannels) {
        *error = "the sound's rate " + std::to_string(rate) + " or its " +
                 std::to_string(channels) + " channels are unusable";
        return false;
    }
    decoded->InitMediaType();
    decoded->SetType(&MEDIATYPE_Audio);
    decoded->SetSubtype(&MEDIASUBTYPE_PCM);
    decoded->SetFormatType(&FORMAT_WaveFormatEx);
    decoded->SetTemporalCompression(FALSE);
    // The block is allocated after SetFormatType, and the fields below depend on each other in
    // order: 2 channels at 44100 Hz give a block of 4 bytes and 176400 bytes per second.
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(decoded->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wave == nullptr) {
        *error = "out of memory";
        return false;
    }
    std::memset(wave, 0, sizeof(WAVEFORMATEX));
    wave->wFormatTag = WAVE_FORMAT_PCM;
    wave->nChannels = static_cast<WORD>(channels);
    wave->nSamplesPerSec = static_cast<DWORD>(rate);
    wave->wBitsPerSample = 16;
    wave->nBlockAlign = static_cast<WORD>(2 * channels);
    wave->nAvgBytesPerSec = wave->nSamplesPerSec * wave->nBlockAlign;
    decoded->SetSampleSize(wave->nBlockAlign);
    return true;
}

LONG I420Size(LONG width, LONG height) {
    // Odd sides round up so that the last column and row keep their chroma. A 5x3 picture has 15
    // bytes of Y and two planes of 3x2, 27 bytes in all.
    const LONG chroma = ((width + 1) / 2) * ((height + 1) / 2);
    return width * height + 2 * chroma;
}

// A longer format block than ours is accepted, a shorter one is not, since the casts below read a
// whole structure. Frame duration and the source and target rectangles may differ, but the height
// must match in sign too.
bool SameDecodedFormat(const CMediaType& offered, const CMediaType& decoded) {
    if (offered.majortype != decoded.majortype || offered.subtype != decoded.subtype ||
        offered.formattype != decoded.formattype || offered.cbFormat < decoded.cbFormat)
        return false;
    if (decoded.formattype == FORMAT_VideoInfo) {
        const auto& a = reinterpret_cast<const VIDEOINFOHEADER*>(offered.pbFormat)->bmiHeader;
        const auto& b = reinterpret_cast<const VIDEOINFOHEADER*>(decoded.pbFormat)->bmiHeader;
        return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount &&
               a.biCompression == b.biCompression;
    }
    const auto* a = reinterpret_cast<const WAVEFORMATEX*>(offered.pbFormat);
    const auto* b = reinterpret_cast<const WAVEFORMATEX*>(decoded.pbFormat);
    return a->wFormatTag == b->wFormatTag && a->nChannels == b->nChannels &&
           a->nSamplesPerSec == b->nSamplesPerSec && a->wBitsPerSample == b->wBitsPerSample;
}
