// Each thread keeps its cipher context from call to call and only re-keys it: calls that
// switch keys and directions, on several threads at once, must each use their own key and
// direction, whatever ran before them on that thread.
#include "platform/cryptoapi.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Block2 = std::array<BYTE, 32>;

// Bytes 0..31 under the keys CryptDeriveKey makes from these passwords, as
// `openssl enc -aes-128-ecb -nopad` gives them.
struct KnownAnswer {
    const char* password;
    Block2 cipher;
};
const KnownAnswer kAnswers[] = {
    {"alpha", {0xc7, 0xf6, 0xdf, 0x72, 0x5d, 0x8b, 0xd6, 0xe8, 0x8e, 0xed, 0x08,
               0x5f, 0xe0, 0xe3, 0x6d, 0xe7, 0x5f, 0xaa, 0x3a, 0xb5, 0xfc, 0x17,
               0xa8, 0xdc, 0x6e, 0xd7, 0xd6, 0x92, 0x39, 0xb2, 0x40, 0x89}},
    {"beta", {0xd9, 0xbe, 0xe3, 0x90, 0xbb, 0xe3, 0x20, 0x49, 0xf4, 0x87, 0x14,
              0x88, 0xc5, 0xbe, 0x55, 0x1c, 0x77, 0x2c, 0xfe, 0x97, 0x68, 0x62,
              0x03, 0x73, 0x87, 0x54, 0x32, 0xdb, 0xe1, 0x74, 0xf9, 0x3a}},
};

Block2 Plain() {
    Block2 plain{};
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<BYTE>(i);
    return plain;
}

HCRYPTKEY EcbKey(HCRYPTPROV provider, const char* password) {
    HCRYPTHASH hash = 0;
    HCRYPTKEY key = 0;
    EXPECT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(password),
                              static_cast<DWORD>(strlen(password)), 0));
    EXPECT_TRUE(CryptDeriveKey(provider, CALG_AES_128, hash, 0, &key));
    EXPECT_TRUE(CryptDestroyHash(hash));
    const DWORD mode = CRYPT_MODE_ECB;
    EXPECT_TRUE(CryptSetKeyParam(key, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0));
    return key;
}

}  // namespace

TEST(CryptoApiThreads, CallsSwitchingKeysAndDirectionsEachUseTheirOwn) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(
        CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    const HCRYPTKEY keys[] = {EcbKey(provider, kAnswers[0].password),
                              EcbKey(provider, kAnswers[1].password)};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                const int which = (i + t) % 2;
                Block2 data = Plain();
                DWORD length = data.size();
                // Encrypt, then a final decrypt of the same blocks, whose padding check
                // fails after the cipher ran, then the plain decrypt back.
                if (!CryptEncrypt(keys[which], 0, FALSE, 0, data.data(), &length, data.size()) ||
                    data != kAnswers[which].cipher) {
                    ++wrong;
                }
                Block2 copy = data;
                length = copy.size();
                if (CryptDecrypt(keys[which], 0, TRUE, 0, copy.data(), &length)) ++wrong;
                length = data.size();
                if (!CryptDecrypt(keys[which], 0, FALSE, 0, data.data(), &length) ||
                    data != Plain()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (HCRYPTKEY key : keys) EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}
