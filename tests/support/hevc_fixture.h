// HEVC NAL units and the hvcC record built from them, byte by byte, shared by the writer's
// and the reader's tests so that both are held to the same record.
#pragma once

#include <vector>

#include "platform/wintypes.h"

namespace hevc_fixture {

using Bytes = std::vector<BYTE>;

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two header bytes: nal_unit_type in bits 1-6 of the first, layer 0, temporal id 0.
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF};
const Bytes kPps = {0x44, 0x01, 0xC1, 0x73};
const Bytes kSei = {0x4E, 0x01, 0x05, 0xFF};             // prefix SEI, type 39
const Bytes kIdrSlice = {0x26, 0x01, 0xAF, 0x09, 0x40};  // IDR_W_RADL, type 19
const Bytes kAud = {0x46, 0x01, 0x50};                   // access unit delimiter, type 35

// A Main 10 SPS with its emulation-prevention bytes, as an encoder writes it.
const Bytes kSps = {
    0x42, 0x01,                    // type 33 (SPS)
    0x01,                          // VPS id 0, max_sub_layers_minus1 0, temporal id nesting
    0x02,                          // profile space 0, Main tier, profile_idc 2 (Main 10)
    0x20, 0x00, 0x00, 0x03, 0x00,  // compatibility flags 0x20000000; 03 is an escape
    0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00,  // progressive, frame only; two escapes
    0x5D,                                            // general_level_idc 93: level 3.1
    // SPS id 0, chroma_format_idc 1, 1920 x 1080, a conformance window, then
    // bit_depth_luma_minus8 2 and bit_depth_chroma_minus8 2, stop bit
    0xA0, 0x03, 0xC0, 0x80, 0x10, 0xE7, 0xCA, 0xDC};

// hvcC of VPS, SPS, PPS and SEI with 4-byte lengths; `complete` marks the parameter-set
// arrays as holding every set the stream uses.
inline Bytes HvcC(bool complete, bool withSei) {
    const BYTE mark = complete ? 0x80 : 0x00;
    Bytes record = {
        0x01,  // configurationVersion
        0x02,  // profile space, tier, profile_idc as in the SPS
        0x20,
        0x00,
        0x00,
        0x00,  // compatibility flags, unescaped
        0x90,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,  // constraint flags, unescaped
        0x5D,  // level 3.1
        0xF0,
        0x00,  // min_spatial_segmentation_idc 0
        0xFC,  // parallelismType 0
        0xFD,  // chroma format 1 (4:2:0)
        0xFA,  // luma bit depth 10
        0xFA,  // chroma bit depth 10
        0x00,
        0x00,  // avgFrameRate not stated
        0x0F,  // 1 temporal layer, temporal id nested, lengthSizeMinusOne 3
        static_cast<BYTE>(withSei ? 4 : 3),  // numOfArrays
    };
    record = Join({record, {static_cast<BYTE>(mark | 32), 0x00, 0x01, 0x00, 0x05}, kVps});
    record = Join({record, {static_cast<BYTE>(mark | 33), 0x00, 0x01, 0x00, 0x1A}, kSps});
    record = Join({record, {static_cast<BYTE>(mark | 34), 0x00, 0x01, 0x00, 0x04}, kPps});
    if (withSei) record = Join({record, {39, 0x00, 0x01, 0x00, 0x04}, kSei});
    return record;
}

// A unit as an MPEG2VIDEOINFO sequence header holds it: behind a 16-bit length.
inline Bytes Entry(const Bytes& unit) {
    return Join({{static_cast<BYTE>(unit.size() >> 8), static_cast<BYTE>(unit.size())}, unit});
}

}  // namespace hevc_fixture
