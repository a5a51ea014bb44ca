// The key of the encrypted-file target's seeds, derived once per process.
#pragma once

#include "crypto/encrypt_handler.h"

// "talvern-fuzz" as UTF-16LE code units.
inline constexpr BYTE kFuzzPassword[] = {'t', 0, 'a', 0, 'l', 0, 'v', 0, 'e', 0, 'r', 0,
                                         'n', 0, '-', 0, 'f', 0, 'u', 0, 'z', 0, 'z', 0};

inline CEncryptHandler& FuzzKey() {
    static CEncryptHandler* keyed = [] {
        auto* handler = new CEncryptHandler;
        if (FAILED(handler->DeriveKey(kFuzzPassword, sizeof kFuzzPassword))) __builtin_trap();
        return handler;
    }();
    return *keyed;
}
