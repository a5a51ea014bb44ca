#include "typehandlers/nal_unit.h"

namespace Muxer {

void NALUnit::ResetReader() {
    position_ = 0;
    bitsLeft_ = 0;
    zeroRun_ = 0;
}

BYTE NALUnit::FetchByte() {
    if (position_ >= length_) return 0;
    const BYTE byte = data_[position_++];
    if (byte != 0) {
        zeroRun_ = 0;
        return byte;
    }
    ++zeroRun_;
    // 00 00 03 in the payload is an escaped 00 00 (ISO/IEC 14496-10 7.4.1).
    if (position_ < length_ && zeroRun_ == 2 && data_[position_] == 0x03) {
        ++position_;
        zeroRun_ = 0;
    }
    return byte;
}

DWORD NALUnit::ReadBits(int n) {
    DWORD value = 0;
    for (int i = 0; i < n; ++i) {
        if (bitsLeft_ == 0) {
            current_ = FetchByte();
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        value = (value << 1) | ((current_ >> bitsLeft_) & 1);
    }
    return value;
}

DWORD NALUnit::ReadExpGolomb() {
    int zeros = 0;
    while (ReadBits(1) == 0) {
        // Reads past the end are zeros: a run this long is damage, not a code.
        if (++zeros > 31) return 0;
    }
    return zeros == 0 ? 0 : (DWORD{1} << zeros) - 1 + ReadBits(zeros);
}

SpsInfo NALUnit::ReadSpsHeader() {
    ResetReader();
    (void)ReadBits(8);  // NAL header byte
    SpsInfo info;
    info.profileIdc = static_cast<BYTE>(ReadBits(8));
    info.constraintFlags = static_cast<BYTE>(ReadBits(8));
    info.levelIdc = static_cast<BYTE>(ReadBits(8));
    return info;
}

}  // namespace Muxer
