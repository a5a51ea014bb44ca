/*
 * Reads an SPS bit by bit from its NAL header as far as the bit depths. Fields have no fixed
 * positions, so even unwanted ones must be consumed in exact order, or every later value would be
 * wrong.
 */
#include "typehandlers/hevc_sps.h"

namespace Muxer {

HevcSpsInfo ReadHevcSps(const BYTE* data, LONG length) {
    NALUnit unit(data, length);
    unit.ResetReader();
    (void)unit.ReadBits(16);  // NAL unit header
    (void)unit.ReadBits(4);   // sps_video_parameter_set_id
    HevcSpsInfo info;
    info.maxSubLayersMinus1 = static_cast<BYTE>(unit.ReadBits(3));
    info.temporalIdNesting = unit.ReadBits(1) != 0;

    // profile_tier_level(1, sps_max_sub_layers_minus1)
    info.profileSpaceTierIdc = static_cast<BYTE>(unit.ReadBits(8));
    info.compatibilityFlags = unit.ReadBits(32);
    for (BYTE& flags : info.constraintFlags) flags = static_cast<BYTE>(unit.ReadBits(8));
    info.levelIdc = static_cast<BYTE>(unit.ReadBits(8));
    // Three bits limit the sub-layer count to 7, so eight slots are enough.
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < info.maxSubLayersMinus1; ++i) {
        profilePresent[i] = unit.ReadBits(1) != 0;
        levelPresent[i] = unit.ReadBits(1) != 0;
    }
    if (info.maxSubLayersMinus1 > 0) {
        // Padding fills the flag pairs up to eight: with 2 sub-layers, 2 pairs are read above and
        // 6 skipped here, 16 bits in all.
        for (int i = info.maxSubLayersMinus1; i < 8; ++i) (void)unit.ReadBits(2);
    }
    // A second loop is needed because the flags of all sub-layers come before the data of the
    // first.
    for (int i = 0; i < info.maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {  // 88 bits of sub-layer profile
            (void)unit.ReadBits(32);
            (void)unit.ReadBits(32);
            (void)unit.ReadBits(24);
        }
        if (levelPresent[i]) (void)unit.ReadBits(8);
    }

    (void)unit.ReadExpGolomb();  // sps_seq_parameter_set_id
    info.chromaFormatIdc = unit.ReadExpGolomb();
    if (info.chromaFormatIdc == 3) (void)unit.ReadBits(1);  // separate_colour_plane_flag
    // This is the coded size; the conformance window offsets are read past and not subtracted.
    info.width = unit.ReadExpGolomb();
    info.height = unit.ReadExpGolomb();
    if (unit.ReadBits(1) != 0) {  // conformance_window_flag: four offsets
        for (int i = 0; i < 4; ++i) (void)unit.ReadExpGolomb();
    }
    // Depths are stored less 8, so 10-bit video reads as 2.
    info.bitDepthLumaMinus8 = unit.ReadExpGolomb();
    info.bitDepthChromaMinus8 = unit.ReadExpGolomb();
    return info;
}

}  // namespace Muxer
