// Box types and the two byte orders a four-character code is held in.
#pragma once

#include "platform/wintypes.h"

namespace Mp4 {

// A four-character code as the 32-bit value whose most significant byte is the first letter,
// as box headers and sample entries store it.
constexpr DWORD BoxType(const char (&code)[5]) {
    return (static_cast<DWORD>(static_cast<BYTE>(code[0])) << 24) |
           (static_cast<DWORD>(static_cast<BYTE>(code[1])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(code[2])) << 8) |
           static_cast<DWORD>(static_cast<BYTE>(code[3]));
}

// Between a box type and a FOURCC as media subtypes and bitmap headers hold it (first letter
// in the lowest byte); the swap is its own inverse.
constexpr DWORD SwapCodeOrder(DWORD code) {
    return ((code >> 24) & 0xFF) | ((code >> 8) & 0xFF00) | ((code << 8) & 0xFF0000) | (code << 24);
}

}  // namespace Mp4
