// SecureZeroMemory: clears memory in a way the compiler may not drop as a dead store,
// for buffers that held secrets. The C library's explicit_bzero clears at memset's speed
// (a byte loop through a volatile pointer took milliseconds for the megabytes of plaintext
// a playback reads ahead).
#pragma once

#include <string.h>

#include "platform/wintypes.h"

inline PVOID SecureZeroMemory(PVOID destination, SIZE_T length) {
    explicit_bzero(destination, length);
    return destination;
}
