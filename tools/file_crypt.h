// Storing a plain file as an encrypted file and back, through the module's encrypting
// writer and decrypting reader, in 64 KiB pieces. The output appears only when complete.
#pragma once

#include <string>

#include "tools/password_source.h"

enum class CryptOutcome {
    kDone,
    kNotEncrypted,   // decrypting: the input does not start with the magic
    kWrongPassword,  // decrypting: the image does not decrypt to something plausible
    kFailed,         // anything else; the message says what
};

struct CryptResult {
    CryptOutcome outcome;
    std::string message;  // empty when done
};

CryptResult EncryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password);

// `checkBoxHeader`: the image must start with an ISO/IEC 14496-12 box header, which tells
// most wrong passwords apart even when the padding happens to check out.
CryptResult DecryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password, bool checkBoxHeader);
