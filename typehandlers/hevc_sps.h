// HEVC NAL unit types and the sequence parameter set fields an hvcC repeats
// (ISO/IEC 23008-2 7.3.1.2, 7.3.2.2, 7.3.3).
#pragma once

#include <array>

#include "typehandlers/nal_unit.h"

namespace Muxer {

inline constexpr BYTE kHevcNalVps = 32;
inline constexpr BYTE kHevcNalSps = 33;
inline constexpr BYTE kHevcNalPps = 34;
inline constexpr BYTE kHevcNalPrefixSei = 39;
inline constexpr BYTE kHevcNalSuffixSei = 40;

// nal_unit_type: six bits of the first header byte; 0 for an empty unit.
inline BYTE HevcNalType(const NALUnit& unit) {
    return unit.Length() > 0 ? static_cast<BYTE>((unit.Data()[0] >> 1) & 0x3F) : 0;
}

struct HevcSpsInfo {
    BYTE profileSpaceTierIdc = 0;  // general_profile_space, general_tier_flag, general_profile_idc
    DWORD compatibilityFlags = 0;
    std::array<BYTE, 6> constraintFlags{};
    BYTE levelIdc = 0;
    BYTE maxSubLayersMinus1 = 0;
    bool temporalIdNesting = false;
    DWORD chromaFormatIdc = 1;
    DWORD bitDepthLumaMinus8 = 0;
    DWORD bitDepthChromaMinus8 = 0;
    DWORD width = 0;
    DWORD height = 0;
};

// Reads a unit of type 33; a cut-off unit reads as zeros from where it ends.
HevcSpsInfo ReadHevcSps(const BYTE* data, LONG length);

}  // namespace Muxer
