// Helpers for tests of encrypted files: password bytes, a keyed handler, whole images
// stored and read back through the encrypting writer and the decrypting reader.
#pragma once

#include <string_view>
#include <vector>

#include "crypto/encrypt_handler.h"

// The UTF-16LE code units of the text, no terminator: what a key is derived from.
std::vector<BYTE> PasswordBytes(std::u16string_view text);

// A cipher handler with a key derived from `password` (the test fails if that does not work).
class KeyedHandler : public CEncryptHandler {
  public:
    explicit KeyedHandler(std::u16string_view password);
};

// The stored file for `image`: magic, then the image appended in pieces of `piece` bytes.
std::vector<BYTE> StoreImage(std::u16string_view password, const std::vector<BYTE>& image,
                             LONG piece = 65536);

// Pseudo-random bytes, the same for the same seed.
std::vector<BYTE> PatternBytes(size_t size, unsigned seed);
