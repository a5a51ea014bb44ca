// IPasswordProvider: asked for the password of a file at the moment a key is needed.
#pragma once

#include "platform/unknown.h"

// {884491B8-6B4D-4AFC-A6CD-CD7EFBFF31A3}
inline constexpr IID IID_IPasswordProvider = {
    0x884491B8, 0x6B4D, 0x4AFC, {0xA6, 0xCD, 0xCD, 0x7E, 0xFB, 0xFF, 0x31, 0xA3}};

struct IPasswordProvider : IUnknown {
    // On entry *size is the capacity of buffer in bytes; on return it is the password's
    // length in bytes (UTF-16LE code units, no terminator; 0 = no password). The bytes are
    // copied only when buffer is given and large enough: S_OK then, S_FALSE otherwise.
    // E_INVALIDARG for a null size.
    STDMETHOD(GetPassword)(LPCWSTR fileName, BYTE* buffer, LONG* size) PURE;
};
