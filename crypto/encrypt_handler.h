// The cipher state of a pin that touches encrypted bytes: one CryptoAPI provider context
// and at most one AES-128 key, derived from password bytes. The CryptoAPI entry points
// come from the system's advapi library, loaded when the handler is made.
#pragma once

#include "platform/cryptoapi.h"
#include "platform/module_loader.h"

class CEncryptHandler {
  public:
    CEncryptHandler();
    CEncryptHandler(const CEncryptHandler&) = delete;
    CEncryptHandler& operator=(const CEncryptHandler&) = delete;

    // The alignment unit of the encrypted stream in bytes: the key's block (16) with a
    // key, 1 without one.
    virtual LONG GetBlockSize();
    // Replaces the key with one derived from the password bytes. A null pointer
    // (E_POINTER) or a count below 1 (E_INVALIDARG) keeps the current key; any other
    // failure leaves the handler without a key.
    [[nodiscard]] virtual HRESULT DeriveKey(const BYTE* password, LONG length);
    virtual HRESULT ReleaseKey();
    virtual ~CEncryptHandler();

    bool HasKey() const { return key_ != 0; }

    // CryptEncrypt and CryptDecrypt with the key, in place, no hash, flags 0. `final`
    // adds (encrypt) or checks and removes (decrypt) the 1 to 16 padding bytes; `length`
    // is the data length on entry and the result length on return.
    [[nodiscard]] HRESULT Encrypt(bool final, BYTE* data, DWORD* length, DWORD capacity) const;
    [[nodiscard]] HRESULT Decrypt(bool final, BYTE* data, DWORD* length) const;

  private:
    HRESULT AcquireProvider();

    HMODULE library_;
    decltype(&CryptAcquireContextA) acquireContext_;
    decltype(&CryptCreateHash) createHash_;
    decltype(&CryptHashData) hashData_;
    decltype(&CryptDeriveKey) deriveKey_;
    decltype(&CryptSetKeyParam) setKeyParam_;
    decltype(&CryptGetKeyParam) getKeyParam_;
    decltype(&CryptDestroyHash) destroyHash_;
    decltype(&CryptReleaseContext) releaseContext_;
    decltype(&CryptDecrypt) decrypt_;
    decltype(&CryptEncrypt) encrypt_;
    decltype(&CryptDestroyKey) destroyKey_;
    ALG_ID algorithm_;
    HCRYPTPROV provider_;
    HCRYPTKEY key_;
    HRESULT loadError_;  // why the library or an entry point is missing; S_OK when all loaded
};
