/*
 * Tests CEncryptHandler through its public calls: how a key comes and goes, what padding a final
 * call adds and removes, and which HRESULT each failure gives. The first tests use the platform's
 * own CryptoAPI and compare ciphertext to tell keys apart, since a key is not otherwise visible.
 * The later ones register a builtin Advapi32 whose CryptAcquireContextA follows a script, then
 * compare the logged calls with the expected provider order. Script and log are globals shared by
 * that fixture's tests, cleared before each one. A test there must register the module before it
 * derives a key.
 */
#include "crypto/encrypt_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/encrypted_image.h"

namespace {

// Encrypts whole blocks with a non-final call, so no padding is added and equal keys give equal
// output. The 16 spare bytes are only buffer capacity; the result is cut back to the length the
// handler reports.
std::vector<BYTE> EncryptBlock(const CEncryptHandler& handler, std::vector<BYTE> block) {
    DWORD length = static_cast<DWORD>(block.size());
    block.resize(block.size() + 16);
    EXPECT_EQ(handler.Encrypt(false, block.data(), &length, static_cast<DWORD>(block.size())),
              S_OK);
    block.resize(length);
    return block;
}

// Exactly one block, because a non-final call refuses a length that ends inside a block.
const std::vector<BYTE> kBlock = PatternBytes(16, 1);

}  // namespace

TEST(EncryptHandler, BlockSizeFollowsTheKey) {
    CEncryptHandler handler;
    EXPECT_EQ(handler.GetBlockSize(), 1);
    const std::vector<BYTE> password = PasswordBytes(u"pw");
    // "pw" is two UTF-16 units, hence 4 bytes.
    ASSERT_EQ(handler.DeriveKey(password.data(), 4), S_OK);
    EXPECT_EQ(handler.GetBlockSize(), 16);
    EXPECT_EQ(handler.ReleaseKey(), S_OK);
    EXPECT_EQ(handler.GetBlockSize(), 1);
    DWORD length = 16;
    BYTE block[32] = {};
    // The buffer has room for 16 bytes and a padding block, so the absent key is the only reason
    // to refuse.
    EXPECT_EQ(handler.Encrypt(true, block, &length, sizeof block), E_UNEXPECTED);
}

TEST(EncryptHandler, RefusedArgumentsKeepTheOldKey) {
    KeyedHandler handler(u"first");
    const std::vector<BYTE> before = EncryptBlock(handler, kBlock);
    const std::vector<BYTE> other = PasswordBytes(u"second");
    // 12 is the true byte length of "second", which leaves the null pointer as the only error.
    EXPECT_EQ(handler.DeriveKey(nullptr, 12), E_POINTER);
    EXPECT_EQ(handler.DeriveKey(other.data(), 0), E_INVALIDARG);
    EXPECT_EQ(handler.DeriveKey(other.data(), -2), E_INVALIDARG);
    EXPECT_EQ(handler.GetBlockSize(), 16);
    // The block size would be 16 under either key; only equal ciphertext shows that the first key
    // is still in use.
    EXPECT_EQ(EncryptBlock(handler, kBlock), before);
}

TEST(EncryptHandler, SameBytesGiveTheSameKeyAndOtherBytesReplaceIt) {
    KeyedHandler a(u"same");
    KeyedHandler b(u"same");
    EXPECT_EQ(EncryptBlock(a, kBlock), EncryptBlock(b, kBlock));
    EXPECT_NE(EncryptBlock(a, kBlock), kBlock);

    const std::vector<BYTE> other = PasswordBytes(u"other");
    ASSERT_EQ(b.DeriveKey(other.data(), static_cast<LONG>(other.size())), S_OK);
    EXPECT_NE(EncryptBlock(a, kBlock), EncryptBlock(b, kBlock));
    // Every byte counts, the high bytes of the code units included.
    const std::vector<BYTE> shifted = PasswordBytes(u"sam\u0165");
    // U+0165 is stored as 65 01 and 'e' as 65 00, so this password differs from "same" in the last
    // high byte alone.
    ASSERT_EQ(b.DeriveKey(shifted.data(), static_cast<LONG>(shifted.size())), S_OK);
    EXPECT_NE(EncryptBlock(a, kBlock), EncryptBlock(b, kBlock));
}

TEST(EncryptHandler, FinalCallsAddAndRemoveOneToSixteenPaddingBytes) {
    KeyedHandler handler(u"padding");
    const struct {
        DWORD plain;
        DWORD stored;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {100, 112}};
    // The stored size is (plain / 16 + 1) * 16: 100 bytes give 7 blocks, 112 bytes, with 12
    // padding bytes. A whole number of blocks still gains a full one, so 16 becomes 32.
    for (const auto& c : cases) {
        std::vector<BYTE> data = PatternBytes(c.plain, c.plain);
        data.resize(c.plain + 16);
        DWORD length = c.plain;
        ASSERT_EQ(handler.Encrypt(true, data.data(), &length, static_cast<DWORD>(data.size())),
                  S_OK);
        EXPECT_EQ(length, c.stored) << c.plain;
        // A non-final decryption leaves the padding in place, so its bytes can be checked; each
        // holds the padding's length.
        ASSERT_EQ(handler.Decrypt(false, data.data(), &length), S_OK);
        const DWORD padding = c.stored - c.plain;
        for (DWORD i = c.plain; i < c.stored; ++i) EXPECT_EQ(data[i], padding) << c.plain;
        // Restores the ciphertext for the final decryption. The capacity may equal the length
        // here, since a non-final call adds nothing: 17 bytes stay at 32 until the final call cuts
        // them to 17.
        ASSERT_EQ(handler.Encrypt(false, data.data(), &length, length), S_OK);
        ASSERT_EQ(handler.Decrypt(true, data.data(), &length), S_OK);
        EXPECT_EQ(length, c.plain);
        data.resize(c.plain);
        EXPECT_EQ(data, PatternBytes(c.plain, c.plain));
    }
}

TEST(EncryptHandler, CipherFailuresComeBackAsHresults) {
    KeyedHandler handler(u"errors");
    BYTE data[64] = {};

    DWORD length = 15;  // only a final call may end inside a block
    EXPECT_EQ(handler.Encrypt(false, data, &length, sizeof data), NTE_BAD_DATA);
    EXPECT_EQ(handler.Decrypt(false, data, &length), NTE_BAD_DATA);

    length = 32;  // the padding block does not fit: the needed length is reported
    // 32 bytes fill two blocks, so the padding needs a third: 48 bytes, more than the 40 offered.
    EXPECT_EQ(handler.Encrypt(true, data, &length, 40), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    EXPECT_EQ(length, 48u);

    // A block that another key encrypted almost never ends in valid padding.
    KeyedHandler other(u"not errors");
    // An empty image encrypts to a single block made of padding only.
    length = 0;
    ASSERT_EQ(other.Encrypt(true, data, &length, sizeof data), S_OK);
    ASSERT_EQ(length, 16u);
    EXPECT_EQ(handler.Decrypt(true, data, &length), NTE_BAD_DATA);
}

namespace {

// An instrumented Advapi32 in front of the platform's: CryptAcquireContextA logs its
// calls and fails as scripted; everything else is the real thing.
struct AcquireCall {
    std::string provider;
    DWORD flags;
    bool operator==(const AcquireCall&) const = default;
};
// Globals, because the scripted entry point is a plain function with no place for a context
// pointer.
std::vector<AcquireCall> acquireCalls;
std::vector<HRESULT> acquireScript;  // result of each call in turn; S_OK and past the end succeed

// Logs the call before deciding its result, so failed attempts are counted too. The log's size
// gives the index into the script.
BOOL WINAPI ScriptedAcquire(HCRYPTPROV* provider, LPCSTR container, LPCSTR name, DWORD type,
                            DWORD flags) {
    acquireCalls.push_back({name == nullptr ? "(default)" : name, flags});
    const size_t call = acquireCalls.size() - 1;
    if (call < acquireScript.size() && FAILED(acquireScript[call])) {
        SetLastError(static_cast<DWORD>(acquireScript[call]));
        return FALSE;
    }
    // Passes CRYPT_VERIFYCONTEXT in place of the requested flags, so success does not depend on a
    // stored key set and none is created; the log keeps the requested flags.
    return CryptAcquireContextA(provider, container, name, type, CRYPT_VERIFYCONTEXT);
}

// Erases the signature so that functions of different types fit one table; a caller must cast back
// to the exact type.
template <class F>
FARPROC Entry(F* function) {
    return reinterpret_cast<FARPROC>(function);
}

// The order matters: CryptDestroyKey must stay last, because one test drops it by registering one
// entry fewer.
const BuiltinExport kInstrumented[] = {
    {"CryptAcquireContextA", Entry(&ScriptedAcquire)},
    {"CryptCreateHash", Entry(&CryptCreateHash)},
    {"CryptHashData", Entry(&CryptHashData)},
    {"CryptDeriveKey", Entry(&CryptDeriveKey)},
    {"CryptSetKeyParam", Entry(&CryptSetKeyParam)},
    {"CryptGetKeyParam", Entry(&CryptGetKeyParam)},
    {"CryptDestroyHash", Entry(&CryptDestroyHash)},
    {"CryptReleaseContext", Entry(&CryptReleaseContext)},
    {"CryptDecrypt", Entry(&CryptDecrypt)},
    {"CryptEncrypt", Entry(&CryptEncrypt)},
    {"CryptDestroyKey", Entry(&CryptDestroyKey)},
};

// Each test chooses how many exports to register, and TearDown unregisters only if that happened.
// Handlers are locals of the test body, so they are destroyed before the module goes away.
class ProviderAcquisition : public ::testing::Test {
  protected:
    void Register(size_t exports) {
        RegisterBuiltinModule(u"ADVAPI32.DLL", kInstrumented, exports);
        registered_ = true;
    }
    void SetUp() override {
        acquireCalls.clear();
        acquireScript.clear();
    }
    void TearDown() override {
        if (registered_) UnregisterBuiltinModule(u"advapi32");
    }
    HRESULT Derive(CEncryptHandler& handler) { return handler.DeriveKey(password_.data(), 8); }

    const std::vector<BYTE> password_ = PasswordBytes(u"abcd");
    bool registered_ = false;
};

const std::string kAes = MS_ENH_RSA_AES_PROV_A;
const std::string kPrototype = MS_ENH_RSA_AES_PROV_XP_A;
const std::string kDefault = "(default)";

}  // namespace

TEST_F(ProviderAcquisition, TriesSixProvidersInOrderAndReportsTheRecordedFailure) {
    Register(std::size(kInstrumented));
    // Step 1 fails for want of a key set and its retry fails too; step 4's failure
    // replaces the error recorded by step 1; the other steps record nothing.
    acquireScript = {NTE_BAD_KEYSET, NTE_BAD_FLAGS,         NTE_KEYSET_NOT_DEF, NTE_KEYSET_NOT_DEF,
                     NTE_BAD_UID,    NTE_PROV_TYPE_NOT_DEF, NTE_KEYSET_NOT_DEF, NTE_KEYSET_NOT_DEF};
    CEncryptHandler handler;
    EXPECT_EQ(Derive(handler), NTE_BAD_UID);
    EXPECT_EQ(handler.GetBlockSize(), 1);
    const std::vector<AcquireCall> expected = {
        {kAes, 0x20}, {kAes, 0x28},    {kPrototype, 0x20}, {kDefault, 0x20},
        {kAes, 0},    {kPrototype, 0}, {kDefault, 0},
    };
    // Six steps make seven calls, as only the first step is retried, with 0x08 added to its flags.
    // The other errors bring no retry, and the eighth script entry stays unused.
    EXPECT_EQ(acquireCalls, expected);
}

TEST_F(ProviderAcquisition, RetryWithNewKeySetOnlyAfterBadKeySet) {
    Register(std::size(kInstrumented));
    acquireScript = {NTE_BAD_KEYSET, S_OK};
    CEncryptHandler handler;
    EXPECT_EQ(Derive(handler), S_OK);
    EXPECT_EQ(handler.GetBlockSize(), 16);
    // Exactly two entries: a successful retry ends the search before the next provider.
    EXPECT_EQ(acquireCalls, (std::vector<AcquireCall>{{kAes, 0x20}, {kAes, 0x28}}));

    // The context is kept: a second key needs no new one.
    EXPECT_EQ(Derive(handler), S_OK);
    EXPECT_EQ(acquireCalls.size(), 2u);
}

TEST_F(ProviderAcquisition, MissingEntryPointFailsDerivationInsteadOfCalling) {
    Register(std::size(kInstrumented) - 1);  // no CryptDestroyKey
    CEncryptHandler handler;
    EXPECT_EQ(Derive(handler), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(handler.GetBlockSize(), 1);
    // An empty log shows that the missing export is noticed before the first provider call.
    EXPECT_TRUE(acquireCalls.empty());
}
