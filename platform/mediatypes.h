// Media type and format block structures, laid out byte for byte as on 64-bit Windows.
#pragma once

#include "platform/unknown.h"

// Declares the description of a stream that two pins agree on, and the format blocks it can carry.
// AM_MEDIA_TYPE names the kind of data by GUIDs and points to a separate block of cbFormat bytes,
// whose structure formattype selects. Copying the structure alone makes two owners of one block,
// so a copy needs its own block. The assertions at the end hold the sizes and offsets that other
// binaries rely on.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // For uncompressed RGB a positive height means the bottom row comes first, and a negative one
    // the top row.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // In units of 100 ns: 25 frames per second is 400000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode;
    DWORD cbSequenceHeader;
    DWORD dwProfile;
    DWORD dwLevel;
    DWORD dwFlags;
    // The first element of a header that runs on past the structure for cbSequenceHeader bytes;
    // with 40 bytes the block takes 132 + 40 = 172, so sizeof is no measure of it.
    DWORD dwSequenceHeader[1];
};

#pragma pack(push, 1)
// Packed because normal alignment would round the 18 bytes up to 20 and move whatever follows.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // Bytes per sample frame: 16-bit stereo PCM has 2 * 16 / 8 = 4, and at 48000 Hz
    // nAvgBytesPerSec is 192000.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Counts the bytes after this structure; WAVEFORMATEXTENSIBLE needs 40 - 18 = 22.
    WORD cbSize;
};

struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr DWORD BI_RGB = 0;

static_assert(sizeof(AM_MEDIA_TYPE) == 88);
// formattype ends at 60 and cbFormat at 76; each is followed by 4 bytes of padding that align the
// next pointer.
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44 && offsetof(AM_MEDIA_TYPE, pUnk) == 64 &&
              offsetof(AM_MEDIA_TYPE, pbFormat) == 80);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88 && offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 &&
              offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(MPEG2VIDEOINFO) == 136 && offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132 &&
              offsetof(MPEG2VIDEOINFO, dwFlags) == 128);
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(WAVEFORMATEXTENSIBLE) == 40);

#include "winext/media_helpers.h"
