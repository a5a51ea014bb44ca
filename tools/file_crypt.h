// Storing a plain file as an encrypted file and back, through the module's encrypting
// writer and decrypting reader, in 64 KiB pieces. The output appears only when complete.
#pragma once

#include <string>

#include "tools/decrypted_image.h"
#include "tools/password_source.h"

enum class CryptOutcome {
    kDone,
    kFailed,  // the message says what
};

struct CryptResult {
    CryptOutcome outcome;
    std::string message;  // empty when done
};

CryptResult EncryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password);

// Stores the plain image of an unlocked encrypted file (`input` names it) as output,
// encrypted under another password.
CryptResult ReencryptFile(DecryptedImage& image, const std::string& input,
                          const std::string& output, const SecretBytes& password);

// Writes the plain image of an unlocked encrypted file to output; a stream output ("-", a
// FIFO, a terminal) is written in place.
CryptResult DecryptFile(DecryptedImage& image, const std::string& output);
