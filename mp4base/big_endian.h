// Loads of the big-endian fields that ISO/IEC 14496-12 boxes store. Callers check the
// bounds first; these only assemble bytes.
#pragma once

#include "platform/wintypes.h"

namespace Mp4 {

inline DWORD LoadU16(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 8) | p[1];
}
inline DWORD LoadU32(const BYTE* p) {
    return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
           (static_cast<DWORD>(p[2]) << 8) | p[3];
}
inline LONG LoadS32(const BYTE* p) {
    return static_cast<LONG>(LoadU32(p));
}
inline ULONGLONG LoadU64(const BYTE* p) {
    return (static_cast<ULONGLONG>(LoadU32(p)) << 32) | LoadU32(p + 4);
}
inline LONGLONG LoadS64(const BYTE* p) {
    return static_cast<LONGLONG>(LoadU64(p));
}

}  // namespace Mp4
