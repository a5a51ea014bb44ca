// Small COM helpers the system headers leave out.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

// A published HRESULT number (written unsigned, as documented) as an HRESULT.
constexpr HRESULT MakeHresult(uint32_t value) {
    return static_cast<HRESULT>(value);
}

// Releases *pp when set and clears it.
template <class T>
void SafeRelease(T** pp) {
    if (*pp != nullptr) {
        (*pp)->Release();
        *pp = nullptr;
    }
}
