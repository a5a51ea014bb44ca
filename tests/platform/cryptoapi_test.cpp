/*
 * Exercises the CryptoAPI calls from opening a provider context to encrypting and decrypting with
 * AES-128. Most tests start from a Keyed fixture, which hashes a password and derives a key from
 * the hash, and then drive that key with different modes, lengths and flags. Each expected failure
 * is checked twice, by the FALSE result and by the last error, which has to be read before another
 * call can change it.
 */
#include "platform/cryptoapi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The NTE codes are HRESULTs kept in the unsigned last error, so they are cast back before
// comparing. ERROR_MORE_DATA is a plain Win32 code and is compared with GetLastError() directly.
HRESULT LastHresult() {
    return static_cast<HRESULT>(GetLastError());
}

// A provider context with a verification context, and an ECB key from `password`.
struct Keyed {
    // The key is left in the mode it was derived with, which is CBC, so a test that encrypts has
    // to call SetMode(CRYPT_MODE_ECB) first. EXPECT is used since the ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit Keyed(const char* password) {
        EXPECT_TRUE(
            CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(password),
                                  static_cast<DWORD>(strlen(password)), 0));
        EXPECT_TRUE(CryptDeriveKey(provider, CALG_AES_128, hash, 0, &key));
        // The key does not depend on the hash object once it is derived, so the hash can go here.
        EXPECT_TRUE(CryptDestroyHash(hash));
    }
    ~Keyed() {
        // The key belongs to the provider context and is destroyed before it.
        CryptDestroyKey(key);
        CryptReleaseContext(provider, 0);
    }
    // Returns the raw result, so that a test can also expect a mode to be refused.
    BOOL SetMode(DWORD mode) {
        return CryptSetKeyParam(key, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0);
    }

    HCRYPTPROV provider = 0;
    HCRYPTKEY key = 0;
};

}  // namespace

TEST(CryptoApi, KeySetsMustExistOrBeCreated) {
    HCRYPTPROV provider = 0;
    const char* container = "talvern-test-keyset";
    // Without CRYPT_NEWKEYSET only an existing container is opened, and there is none yet.
    EXPECT_FALSE(
        CryptAcquireContextA(&provider, container, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0));
    EXPECT_EQ(LastHresult(), NTE_BAD_KEYSET);
    ASSERT_TRUE(CryptAcquireContextA(&provider, container, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                                     CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    // Releasing the context above closed the handle but kept the container, so creating it again
    // fails.
    EXPECT_FALSE(CryptAcquireContextA(&provider, container, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                                      CRYPT_NEWKEYSET));
    EXPECT_EQ(LastHresult(), NTE_EXISTS);
    // Provider names compare without regard to case; unknown names and types are refused.
    ASSERT_TRUE(CryptAcquireContextA(&provider, container,
                                     "microsoft enhanced rsa and aes cryptographic provider",
                                     PROV_RSA_AES, 0));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    EXPECT_FALSE(CryptReleaseContext(provider, 0));
    EXPECT_EQ(LastHresult(), NTE_BAD_UID);
    EXPECT_FALSE(
        CryptAcquireContextA(&provider, container, "Some Other Provider", PROV_RSA_AES, 0));
    EXPECT_EQ(LastHresult(), NTE_KEYSET_NOT_DEF);
    EXPECT_FALSE(CryptAcquireContextA(&provider, container, nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(LastHresult(), NTE_PROV_TYPE_NOT_DEF);
    // Deleting opens no context, hence the null handle pointer. It also lets the first check,
    // which expects no such container, hold when the test is repeated in one process.
    EXPECT_TRUE(CryptAcquireContextA(nullptr, container, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                                     CRYPT_DELETEKEYSET));
}

TEST(CryptoApi, KeyParametersOfAnAes128Key) {
    Keyed k("parameters");
    DWORD value = 0;
    DWORD size = sizeof value;
    ASSERT_TRUE(CryptGetKeyParam(k.key, KP_KEYLEN, reinterpret_cast<BYTE*>(&value), &size, 0));
    EXPECT_EQ(value, 128u);
    ASSERT_TRUE(CryptGetKeyParam(k.key, KP_MODE, reinterpret_cast<BYTE*>(&value), &size, 0));
    EXPECT_EQ(value, CRYPT_MODE_CBC);  // until switched, as on Windows
    // Two bytes cannot hold a DWORD, so the call fails and puts the needed size, 4, in its place.
    size = 2;
    EXPECT_FALSE(CryptGetKeyParam(k.key, KP_KEYLEN, reinterpret_cast<BYTE*>(&value), &size, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    const DWORD zero = ZERO_PADDING;
    EXPECT_FALSE(CryptSetKeyParam(k.key, KP_PADDING, reinterpret_cast<const BYTE*>(&zero), 0));
    EXPECT_EQ(LastHresult(), NTE_BAD_DATA);
    EXPECT_FALSE(k.SetMode(CRYPT_MODE_CFB));
    EXPECT_EQ(LastHresult(), NTE_BAD_DATA);

    // CBC is not provided: the cipher refuses until the key is in ECB mode.
    BYTE data[32] = {};
    // A whole block with no final padding, so that the mode is the only reason left to refuse.
    DWORD length = 16;
    EXPECT_FALSE(CryptEncrypt(k.key, 0, FALSE, 0, data, &length, sizeof data));
    EXPECT_EQ(LastHresult(), NTE_BAD_KEY);
    ASSERT_TRUE(k.SetMode(CRYPT_MODE_ECB));
    EXPECT_TRUE(CryptEncrypt(k.key, 0, FALSE, 0, data, &length, sizeof data));
}

TEST(CryptoApi, EncryptReportsTheNeededLengthAndDecryptChecksPadding) {
    Keyed k("lengths");
    ASSERT_TRUE(k.SetMode(CRYPT_MODE_ECB));
    BYTE data[48] = {};
    // Final encryption pads up to the next whole block: 20 bytes become 32.
    DWORD length = 20;
    EXPECT_TRUE(CryptEncrypt(k.key, 0, TRUE, 0, nullptr, &length, 0));  // size query
    EXPECT_EQ(length, 32u);
    length = 20;
    // The buffer is one byte short of the 32 needed; the length reports that need just as the size
    // query does.
    EXPECT_FALSE(CryptEncrypt(k.key, 0, TRUE, 0, data, &length, 31));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(length, 32u);

    // Identical plain blocks give identical cipher blocks: ECB, no chaining.
    length = 32;
    ASSERT_TRUE(CryptEncrypt(k.key, 0, FALSE, 0, data, &length, sizeof data));
    EXPECT_EQ(0, std::memcmp(data, data + 16, 16));

    // Damaged padding and partial blocks are bad data.
    length = 17;
    // 17 bytes are not a whole number of 16-byte blocks.
    EXPECT_FALSE(CryptDecrypt(k.key, 0, TRUE, 0, data, &length));
    EXPECT_EQ(LastHresult(), NTE_BAD_DATA);
    length = 0;
    // A final decrypt needs at least one block to take the padding from, so no data is an error
    // too.
    EXPECT_FALSE(CryptDecrypt(k.key, 0, TRUE, 0, data, &length));
    EXPECT_EQ(LastHresult(), NTE_BAD_DATA);
    std::memset(data, 0, sizeof data);
    data[15] = 2;  // claims two padding bytes, but the one before is 0
    length = 16;
    // Encrypted without padding, so that the final decrypt below sees exactly the bytes laid out
    // here as its last block.
    ASSERT_TRUE(CryptEncrypt(k.key, 0, FALSE, 0, data, &length, sizeof data));
    EXPECT_FALSE(CryptDecrypt(k.key, 0, TRUE, 0, data, &length));
    EXPECT_EQ(LastHresult(), NTE_BAD_DATA);
}

TEST(CryptoApi, StaleAndWrongHandlesAreRefused) {
    Keyed k("handles");
    BYTE data[16] = {};
    DWORD length = 16;
    EXPECT_FALSE(CryptEncrypt(k.provider, 0, FALSE, 0, data, &length, 16));  // a provider is no key
    EXPECT_EQ(LastHresult(), NTE_BAD_KEY);
    HCRYPTHASH hash = 0;
    // A cipher algorithm cannot make a hash.
    EXPECT_FALSE(CryptCreateHash(k.provider, CALG_AES_128, 0, 0, &hash));
    EXPECT_EQ(LastHresult(), NTE_BAD_ALGID);
    ASSERT_TRUE(CryptCreateHash(k.provider, CALG_MD5, 0, 0, &hash));
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_FALSE(CryptHashData(hash, data, 1, 0));
    EXPECT_EQ(LastHresult(), NTE_BAD_HASH);
}
