/*
 * Assembles the hvcC record in one forward pass over its fields: the first usable SPS supplies the
 * stream properties, then the units are grouped by type. The unit list is scanned again for each
 * type, so units may arrive in any order, and those of one type keep their relative order.
 */
#include "typehandlers/hevc_configuration.h"

#include "typehandlers/hevc_sps.h"

namespace Muxer {

namespace {

constexpr BYTE kArrayOrder[] = {kHevcNalVps, kHevcNalSps, kHevcNalPps, kHevcNalPrefixSei,
                                kHevcNalSuffixSei};

BYTE TypeOf(std::span<const BYTE> unit) {
    return HevcNalType(NALUnit(unit.data(), static_cast<LONG>(unit.size())));
}

// Must be tested before TypeOf, which needs a unit with bytes in it and a size that a LONG can
// hold.
bool Fits(std::span<const BYTE> unit) {
    return !unit.empty() && unit.size() <= 0xFFFF;
}

}  // namespace

Mp4::BoxPayload HevcConfiguration(std::span<const std::span<const BYTE>> units, DWORD lengthSize,
                                  bool complete) {
    HevcSpsInfo sps;
    // Set outright so that a record without an SPS states chroma format 0.
    sps.chromaFormatIdc = 0;
    for (std::span<const BYTE> unit : units) {
        if (Fits(unit) && TypeOf(unit) == kHevcNalSps) {
            sps = ReadHevcSps(unit.data(), static_cast<LONG>(unit.size()));
            break;
        }
    }

    Mp4::BoxPayload hvcC;
    // In the last byte, one temporal layer with nesting and 4-byte lengths gives 0x08 | 0x04 |
    // 0x03 = 0x0F.
    hvcC.U8(1)  // configurationVersion
        .U8(sps.profileSpaceTierIdc)
        .U32(sps.compatibilityFlags)
        .Bytes(sps.constraintFlags.data(), sps.constraintFlags.size())
        .U8(sps.levelIdc)
        .U16(0xF000)  // min_spatial_segmentation_idc 0: not stated
        .U8(0xFC)     // parallelismType 0: unknown
        .U8(0xFC | (sps.chromaFormatIdc & 0x03))
        .U8(0xF8 | (sps.bitDepthLumaMinus8 & 0x07))
        .U8(0xF8 | (sps.bitDepthChromaMinus8 & 0x07))
        .U16(0)  // avgFrameRate: not stated
        // constantFrameRate 0, numTemporalLayers, temporalIdNested, lengthSizeMinusOne
        .U8((((sps.maxSubLayersMinus1 + 1u) & 0x07) << 3) | (sps.temporalIdNesting ? 0x04 : 0) |
            ((lengthSize - 1) & 0x03));

    // The number of arrays precedes the arrays themselves, so the types present are counted first,
    // with the same test as the writing loop.
    BYTE arrays = 0;
    for (BYTE type : kArrayOrder) {
        for (std::span<const BYTE> unit : units) {
            if (Fits(unit) && TypeOf(unit) == type) {
                ++arrays;
                break;
            }
        }
    }
    hvcC.U8(arrays);
    for (BYTE type : kArrayOrder) {
        DWORD count = 0;
        for (std::span<const BYTE> unit : units) count += Fits(unit) && TypeOf(unit) == type;
        if (count == 0) continue;
        const bool parameterSet = type == kHevcNalVps || type == kHevcNalSps || type == kHevcNalPps;
        // The top bit marks the array as complete: a VPS, type 32, gives 0xA0 when complete and
        // 0x20 otherwise. SEI arrays never get the bit.
        hvcC.U8((complete && parameterSet ? 0x80 : 0) | type).U16(count);
        for (std::span<const BYTE> unit : units) {
            if (Fits(unit) && TypeOf(unit) == type)
                hvcC.U16(static_cast<DWORD>(unit.size())).Bytes(unit.data(), unit.size());
        }
    }
    return hvcC;
}

}  // namespace Muxer
