// Media-type helpers the system headers leave out.
#pragma once

#include <cstddef>

#include "platform/mediatypes.h"
#include "winext/fourcc_subtype.h"

// The largest reference time: "never" as a start or stop time.
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFF;

// Bytes of an MPEG2VIDEOINFO whose sequence header holds cbSequenceHeader bytes.
constexpr ULONG SIZE_MPEG2VIDEOINFO(ULONG cbSequenceHeader) {
    return static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + cbSequenceHeader;
}

// HEVC by its FOURCC, the subtype system HEVC decoders take, length-prefixed under
// FORMAT_MPEG2Video and as a start-code stream otherwise.
inline constexpr GUID kHevcSubtype = FourccSubtype(MAKEFOURCC('H', 'E', 'V', 'C'));
