// A non-owning view on one H.264 NAL unit (ISO/IEC 14496-10 7.3.1) with a bit reader
// that passes over emulation-prevention bytes. Reads past the end yield zero bits.
#pragma once

#include "platform/wintypes.h"

namespace Muxer {

inline constexpr BYTE kNalTypeSps = 7;
inline constexpr BYTE kNalTypePps = 8;

// The three leading fields of a sequence parameter set that avcC repeats.
struct SpsInfo {
    BYTE profileIdc = 0;
    BYTE constraintFlags = 0;  // constraint_set flags and reserved bits as in the stream
    BYTE levelIdc = 0;
};

class NALUnit {
  public:
    NALUnit(const BYTE* data, LONG length) : data_(data), length_(length < 0 ? 0 : length) {}
    virtual ~NALUnit() = default;

    const BYTE* Data() const { return data_; }
    LONG Length() const { return length_; }
    // nal_unit_type: the low five bits of the header byte; 0 for an empty unit.
    BYTE Type() const { return length_ > 0 ? static_cast<BYTE>(data_[0] & 0x1F) : 0; }

    void ResetReader();
    // n from 1 to 32 bits, most significant first.
    DWORD ReadBits(int n);
    // An unsigned Exp-Golomb code, ue(v); 0 for a code longer than 32 bits.
    DWORD ReadExpGolomb();
    // Meaningful for a unit of type 7.
    SpsInfo ReadSpsHeader();

  private:
    BYTE FetchByte();

    const BYTE* data_;
    LONG length_;
    LONG position_ = 0;
    LONG bitsLeft_ = 0;
    BYTE current_ = 0;
    LONG zeroRun_ = 0;
};

}  // namespace Muxer
