// IMediaSample2 and AM_SAMPLE2_PROPERTIES (laid out as on 64-bit Windows), with the sample
// property flags.
#pragma once

#include "platform/imediasample.h"

// Lets a filter read or write the properties of a sample in one call, as a structure, instead of
// one method per property. The dwSampleFlags bits tell which other fields hold something, so they
// are tested first.
constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;
constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
// AM_SAMPLE_TIMEVALID vouches for tStart and this bit for tStop, so a sample can have a start
// without a stop.
constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;

constexpr DWORD AM_STREAM_MEDIA = 0;
constexpr DWORD AM_STREAM_CONTROL = 1;

struct AM_SAMPLE2_PROPERTIES {
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    // Valid only with AM_SAMPLE_TYPECHANGED; owned by the sample.
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
};
// dwStreamId and cbBuffer are each followed by 4 bytes of padding: 16 + 16 + 8 + 8 + 8 + 8 = 64.
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);

inline constexpr IID IID_IMediaSample2 = {
    0x36B73884, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};

struct IMediaSample2 : IMediaSample {
    STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) PURE;
    STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) PURE;
};
