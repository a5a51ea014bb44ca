// SecureZeroMemory: clears memory in a way the compiler may not drop as a dead store,
// for buffers that held secrets.
#pragma once

#include "platform/wintypes.h"

inline PVOID SecureZeroMemory(PVOID destination, SIZE_T length) {
    volatile BYTE* p = static_cast<volatile BYTE*>(destination);
    while (length-- > 0) *p++ = 0;
    return destination;
}
