/*
 * Builds complete PCM and YUY2 media types whose format block and sample size agree with each
 * other.
 */
#include "test_media_types.h"

#include "platform/mediaguids.h"
#include "wave_format.h"

CMediaType PcmAudioType(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wave = Wave(WAVE_FORMAT_PCM, channels, rate, bits);
    CMediaType type(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetFormat(reinterpret_cast<BYTE*>(&wave), sizeof wave);
    // For PCM one sample is a block across all channels, 4 bytes for 16-bit stereo.
    type.SetSampleSize(wave.nBlockAlign);
    return type;
}

CMediaType Yuy2VideoType(LONG width, LONG height, REFERENCE_TIME frame) {
    VIDEOINFOHEADER info = {};
    info.AvgTimePerFrame = frame;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 16;
    // The FOURCC is the first field of the subtype GUID, so the header and the subtype can't
    // disagree.
    info.bmiHeader.biCompression = MEDIASUBTYPE_YUY2.Data1;
    // YUY2 takes two bytes per pixel: the default 32 by 16 picture has 1024 bytes, which is also
    // used as the sample size.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 2);
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_YUY2);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    type.SetSampleSize(info.bmiHeader.biSizeImage);
    return type;
}
