// Published media-type, format-type and time-format GUIDs, and FOURCC-based subtypes.
#pragma once

#include "platform/guid.h"
#include "winext/fourcc_subtype.h"

// Defines the GUIDs by which filters recognise kinds of media, format blocks and seeking units.
// Many come from FourccSubtype, which puts a 32-bit code in the first field of a fixed base GUID,
// while the rest are published constants. They are compared as whole values, so one wrong digit
// makes a type that matches nothing. MAKEFOURCC puts the first character in the lowest byte: 'v',
// 'i', 'd', 's' becomes 0x73646976.
inline constexpr GUID MEDIATYPE_Video = FourccSubtype(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourccSubtype(MAKEFOURCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = FourccSubtype(MAKEFOURCC('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Interleaved = FourccSubtype(MAKEFOURCC('i', 'a', 'v', 's'));
inline constexpr GUID MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// As a subtype, GUID_NULL stands for "not specified" and has to be treated as a wildcard by code
// that matches types.
inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
// The audio codes are wave format tags, so a subtype can be built directly from
// WAVEFORMATEX::wFormatTag: the tag 0x0055 (WAVE_FORMAT_MPEGLAYER3) gives MEDIASUBTYPE_MP3.
inline constexpr GUID MEDIASUBTYPE_PCM = FourccSubtype(0x0001);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourccSubtype(0x0003);
inline constexpr GUID MEDIASUBTYPE_ALAW = FourccSubtype(0x0006);
inline constexpr GUID MEDIASUBTYPE_MULAW = FourccSubtype(0x0007);
inline constexpr GUID MEDIASUBTYPE_MP3 = FourccSubtype(0x0055);
inline constexpr GUID MEDIASUBTYPE_RAW_AAC1 = FourccSubtype(0x00FF);
// The code is the same number that BITMAPINFOHEADER::biCompression holds for these formats, here
// 0x32595559 for YUY2.
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourccSubtype(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourccSubtype(MAKEFOURCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_YV12 = FourccSubtype(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourccSubtype(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourccSubtype(MAKEFOURCC('I', '4', '2', '0'));
// Letter case counts: 'h264' would give a different GUID. H264 denotes a stream with start codes
// and AVC1 one without them.
inline constexpr GUID MEDIASUBTYPE_H264 = FourccSubtype(MAKEFOURCC('H', '2', '6', '4'));
inline constexpr GUID MEDIASUBTYPE_AVC1 = FourccSubtype(MAKEFOURCC('A', 'V', 'C', '1'));
inline constexpr GUID MEDIASUBTYPE_MP4V = FourccSubtype(MAKEFOURCC('M', 'P', '4', 'V'));
inline constexpr GUID MEDIASUBTYPE_DIVX = FourccSubtype(MAKEFOURCC('D', 'I', 'V', 'X'));
inline constexpr GUID MEDIASUBTYPE_XVID = FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D'));
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = {
    0xE06D8026, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = {
    0xE06D802B, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// The RGB formats have no character code to build from, so they use fixed GUIDs that differ in the
// last byte of the first field, 0x7B to 0x7E.
inline constexpr GUID MEDIASUBTYPE_RGB565 = {
    0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {
    0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The format type tells which structure AM_MEDIA_TYPE::pbFormat points to; check it, and that
// cbFormat is large enough, before casting.
inline constexpr GUID FORMAT_None = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// Goes with VIDEOINFOHEADER, as FORMAT_VideoInfo2 goes with VIDEOINFOHEADER2 and FORMAT_MPEG2Video
// with MPEG2VIDEOINFO.
inline constexpr GUID FORMAT_VideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_MPEGVideo = {
    0x05589F82, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID FORMAT_MPEG2Video = {
    0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// The time formats set the unit of IMediaSeeking positions, so the same number means another place
// after SetTimeFormat.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = {
    0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_FIELD = {
    0x7B785571, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_BYTE = {
    0x7B785572, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_SAMPLE = {
    0x7B785573, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
// Units of 100 ns: one second is 10,000,000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
