// ICryptoConfig: how a host gives a filter its password, directly or through a provider.
#pragma once

#include "crypto/password_provider.h"

// {4FB50636-FB9D-47B3-81E1-DBA55CE24A4D}
inline constexpr IID IID_ICryptoConfig = {
    0x4FB50636, 0xFB9D, 0x47B3, {0x81, 0xE1, 0xDB, 0xA5, 0x5C, 0xE2, 0x4A, 0x4D}};

struct ICryptoConfig : IUnknown {
    // VFW_E_NOT_STOPPED unless the filter is stopped; the provider may be null.
    STDMETHOD(SetPasswordProvider)(IPasswordProvider* provider) PURE;
    STDMETHOD(GetPasswordProvider)(IPasswordProvider** provider) PURE;
    // Derives the key from the password bytes (UTF-16LE code units, no terminator).
    // S_OK once the derivation was attempted; IsKeySet tells whether it worked.
    STDMETHOD(SetPassword)(const BYTE* password, LONG length) PURE;
    // S_OK when a key is set, S_FALSE otherwise.
    STDMETHOD(IsKeySet)() PURE;
};
