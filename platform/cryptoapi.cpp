#include "platform/cryptoapi.h"

#include "platform/secret_pages.h"
#include "platform/secure_zero.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr DWORD kBlock = 16;
constexpr DWORD kKeyBits = 128;
constexpr DWORD kAcquireFlags = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                                CRYPT_MACHINE_KEYSET | CRYPT_SILENT;

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}
BOOL Fail(HRESULT code) {
    return Fail(static_cast<DWORD>(code));
}

struct CryptObject {
    virtual ~CryptObject() = default;
};

struct Provider : CryptObject {};

// Hash and key objects hold what a password became: they live in secret pages (out of core
// dumps and swap) and are cleared before their memory goes back (the digest context
// clears its own state when freed).
struct Hash : CryptObject {
    ~Hash() override { SecureZeroMemory(digest, sizeof digest); }
    std::mutex lock;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
    bool finished = false;  // the digest was taken; no more data may be added
    BYTE digest[kBlock] = {};
};

struct Key : CryptObject {
    ~Key() override { SecureZeroMemory(bytes, sizeof bytes); }
    BYTE bytes[kBlock] = {};
    std::atomic<DWORD> mode{CRYPT_MODE_CBC};  // the Windows default for block cipher keys
};

// Handles are small numbers, never reused, so a stale handle is refused instead of
// reaching another object. Objects are shared so that a call in progress keeps its
// object alive while another thread destroys the handle.
class HandleTable {
  public:
    ULONG_PTR Add(std::shared_ptr<CryptObject> object) {
        std::lock_guard<std::mutex> hold(lock_);
        ULONG_PTR handle = ++last_;
        objects_.emplace(handle, std::move(object));
        return handle;
    }

    template <class T>
    std::shared_ptr<T> Find(ULONG_PTR handle) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }

    template <class T>
    bool Remove(ULONG_PTR handle) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = objects_.find(handle);
        if (it == objects_.end() || std::dynamic_pointer_cast<T>(it->second) == nullptr)
            return false;
        objects_.erase(it);
        return true;
    }

  private:
    std::mutex lock_;
    ULONG_PTR last_ = 0x1000;
    std::map<ULONG_PTR, std::shared_ptr<CryptObject>> objects_;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Key containers that exist, as (provider, container, machine) names.
class KeysetStore {
  public:
    bool Exists(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock_);
        return names_.count(name) != 0;
    }
    bool Create(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock_);
        return names_.insert(name).second;
    }
    bool Delete(const std::string& name) {
        std::lock_guard<std::mutex> hold(lock_);
        return names_.erase(name) != 0;
    }

  private:
    std::mutex lock_;
    std::set<std::string> names_;
};

KeysetStore& Keysets() {
    static KeysetStore store;
    return store;
}

std::string Lower(LPCSTR text) {
    std::string out = text == nullptr ? "" : text;
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The canonical name of a provider this stand-in offers, or "" when it offers none by that name.
std::string ProviderName(LPCSTR requested) {
    if (requested == nullptr) return MS_ENH_RSA_AES_PROV_A;  // the default provider of the type
    for (const char* name : {MS_ENH_RSA_AES_PROV_A, MS_ENH_RSA_AES_PROV_XP_A}) {
        if (Lower(requested) == Lower(name)) return name;
    }
    return "";
}

bool Md5(const BYTE* data, size_t size, BYTE digest[kBlock]) {
    unsigned int length = 0;
    return EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) == 1 && length == kBlock;
}

// The cipher context of one thread, set up for AES-128-ECB on its first call and kept: the
// set-up (finding the implementation, allocating its state) cost as much as decrypting a
// small sample. Each call only expands its key into it, and afterwards the schedule of an
// all-zero key replaces that one, so that no thread keeps a key schedule between calls.
class ThreadCipher {
  public:
    ~ThreadCipher() { EVP_CIPHER_CTX_free(context_); }

    // The context keyed for one call, or null (nothing is left keyed then).
    EVP_CIPHER_CTX* Key(const BYTE* key, bool encrypt) {
        if (context_ == nullptr) context_ = EVP_CIPHER_CTX_new();
        if (context_ == nullptr) return nullptr;
        // Only the first call names the cipher: naming it again would start from scratch.
        const EVP_CIPHER* cipher = prepared_ ? nullptr : EVP_aes_128_ecb();
        if (EVP_CipherInit_ex(context_, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(context_, 0) != 1) {
            Discard();
            return nullptr;
        }
        prepared_ = true;
        return context_;
    }

    // Replaces the call's key schedule; a context that cannot be re-keyed is freed, which
    // clears its state.
    void Scrub() {
        static constexpr BYTE kBlank[kBlock] = {};
        if (EVP_CipherInit_ex(context_, nullptr, nullptr, kBlank, nullptr, 1) != 1) Discard();
    }

  private:
    void Discard() {
        EVP_CIPHER_CTX_free(context_);
        context_ = nullptr;
        prepared_ = false;
    }

    EVP_CIPHER_CTX* context_ = nullptr;
    bool prepared_ = false;
};

// AES-128-ECB over whole blocks, in place, in as few cipher calls as EVP's int counts allow.
bool RunEcb(const Key& key, bool encrypt, BYTE* data, DWORD size) {
    thread_local ThreadCipher cipher;
    EVP_CIPHER_CTX* context = cipher.Key(key.bytes, encrypt);
    if (context == nullptr) return false;
    struct Scrub {
        ThreadCipher& cipher;
        ~Scrub() { cipher.Scrub(); }
    } scrub{cipher};
    constexpr DWORD kChunk = 1u << 30;  // EVP counts in int
    for (DWORD done = 0; done < size;) {
        const int part = static_cast<int>(std::min(kChunk, size - done));
        int produced = 0;
        if (EVP_CipherUpdate(context, data + done, &produced, data + done, part) != 1 ||
            produced != part) {
            return false;
        }
        done += static_cast<DWORD>(part);
    }
    return true;
}

// The checks shared by CryptEncrypt and CryptDecrypt; null when the call must fail
// (the last error is set).
std::shared_ptr<Key> CipherKey(HCRYPTKEY hKey, HCRYPTHASH hHash, DWORD dwFlags, DWORD* pdwDataLen) {
    std::shared_ptr<Key> key = Handles().Find<Key>(hKey);
    if (key == nullptr) {
        Fail(NTE_BAD_KEY);
    } else if (hHash != 0) {
        Fail(NTE_BAD_HASH);  // hashing alongside the cipher is not offered
    } else if (dwFlags != 0) {
        Fail(NTE_BAD_FLAGS);
    } else if (pdwDataLen == nullptr) {
        Fail(ERROR_INVALID_PARAMETER);
    } else if (key->mode.load() != CRYPT_MODE_ECB) {
        Fail(NTE_BAD_KEY);  // CBC, the initial mode, is not implemented here
    } else {
        return key;
    }
    return nullptr;
}

}  // namespace

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider,
                                 DWORD dwProvType, DWORD dwFlags) {
    if (phProv == nullptr && (dwFlags & CRYPT_DELETEKEYSET) == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwProvType != PROV_RSA_AES) return Fail(NTE_PROV_TYPE_NOT_DEF);
    if ((dwFlags & ~kAcquireFlags) != 0) return Fail(NTE_BAD_FLAGS);
    const std::string provider = ProviderName(szProvider);
    if (provider.empty()) return Fail(NTE_KEYSET_NOT_DEF);

    const bool verify = (dwFlags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT;
    const bool create = (dwFlags & CRYPT_NEWKEYSET) != 0;
    const bool remove = (dwFlags & CRYPT_DELETEKEYSET) != 0;
    if (verify && (create || remove)) return Fail(NTE_BAD_FLAGS);
    if (!verify) {
        const std::string keyset = provider + '\n' + Lower(szContainer) + '\n' +
                                   ((dwFlags & CRYPT_MACHINE_KEYSET) != 0 ? "machine" : "user");
        if (remove) return Keysets().Delete(keyset) ? TRUE : Fail(NTE_BAD_KEYSET);
        if (create) {
            if (!Keysets().Create(keyset)) return Fail(NTE_EXISTS);
        } else if (!Keysets().Exists(keyset)) {
            return Fail(NTE_BAD_KEYSET);
        }
    }
    *phProv = Handles().Add(std::make_shared<Provider>());
    return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    return Handles().Remove<Provider>(hProv) ? TRUE : Fail(NTE_BAD_UID);
}

BOOL WINAPI CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags,
                            HCRYPTHASH* phHash) {
    if (Handles().Find<Provider>(hProv) == nullptr) return Fail(NTE_BAD_UID);
    if (phHash == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_MD5) return Fail(NTE_BAD_ALGID);
    if (hKey != 0) return Fail(NTE_BAD_KEY);  // MD5 takes no key
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    auto hash = std::allocate_shared<Hash>(SecretAllocator<Hash>());
    if (hash->context == nullptr ||
        EVP_DigestInit_ex(hash->context.get(), EVP_md5(), nullptr) != 1) {
        return Fail(NTE_NO_MEMORY);
    }
    *phHash = Handles().Add(std::move(hash));
    return TRUE;
}

BOOL WINAPI CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
    std::shared_ptr<Hash> hash = Handles().Find<Hash>(hHash);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    if (pbData == nullptr && dwDataLen != 0) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(hash->lock);
    if (hash->finished) return Fail(NTE_BAD_HASH);
    if (dwDataLen != 0 && EVP_DigestUpdate(hash->context.get(), pbData, dwDataLen) != 1)
        return Fail(NTE_FAIL);
    return TRUE;
}

BOOL WINAPI CryptDestroyHash(HCRYPTHASH hHash) {
    return Handles().Remove<Hash>(hHash) ? TRUE : Fail(NTE_BAD_HASH);
}

// The key is the first half of the derivation CryptDeriveKey documents for a digest
// shorter than twice the key: MD5 over a 64-byte block of 0x36 whose first 16 bytes are
// XORed with the hash value. An AES-128 key needs no second half.
BOOL WINAPI CryptDeriveKey(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTHASH hBaseData, DWORD dwFlags,
                           HCRYPTKEY* phKey) {
    if (Handles().Find<Provider>(hProv) == nullptr) return Fail(NTE_BAD_UID);
    std::shared_ptr<Hash> hash = Handles().Find<Hash>(hBaseData);
    if (hash == nullptr) return Fail(NTE_BAD_HASH);
    if (phKey == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (Algid != CALG_AES_128) return Fail(NTE_BAD_ALGID);
    const DWORD bits = dwFlags >> 16;
    if ((bits != 0 && bits != kKeyBits) || (dwFlags & 0xFFFF & ~CRYPT_EXPORTABLE) != 0)
        return Fail(NTE_BAD_FLAGS);

    BYTE digest[kBlock];
    {
        std::lock_guard<std::mutex> hold(hash->lock);
        if (!hash->finished) {
            unsigned int length = 0;
            if (EVP_DigestFinal_ex(hash->context.get(), hash->digest, &length) != 1 ||
                length != kBlock) {
                return Fail(NTE_FAIL);
            }
            hash->finished = true;  // the value stays, so several keys may come from one hash
        }
        std::memcpy(digest, hash->digest, kBlock);
    }
    BYTE block[64];
    std::memset(block, 0x36, sizeof block);
    for (DWORD i = 0; i < kBlock; ++i) block[i] ^= digest[i];
    SecureZeroMemory(digest, sizeof digest);
    auto key = std::allocate_shared<Key>(SecretAllocator<Key>());
    const bool derived = Md5(block, sizeof block, key->bytes);
    SecureZeroMemory(block, sizeof block);
    if (!derived) return Fail(NTE_FAIL);
    *phKey = Handles().Add(std::move(key));
    return TRUE;
}

BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) {
    return Handles().Remove<Key>(hKey) ? TRUE : Fail(NTE_BAD_KEY);
}

BOOL WINAPI CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
    std::shared_ptr<Key> key = Handles().Find<Key>(hKey);
    if (key == nullptr) return Fail(NTE_BAD_KEY);
    if (pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    DWORD value;
    std::memcpy(&value, pbData, sizeof value);
    switch (dwParam) {
        case KP_MODE:
            if (value != CRYPT_MODE_ECB && value != CRYPT_MODE_CBC) return Fail(NTE_BAD_DATA);
            key->mode.store(value);
            return TRUE;
        case KP_PADDING:
            // As with the platform's AES providers, PKCS #5 is the only padding.
            return value == PKCS5_PADDING ? TRUE : Fail(NTE_BAD_DATA);
        default:
            return Fail(NTE_BAD_TYPE);
    }
}

BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen,
                             DWORD dwFlags) {
    std::shared_ptr<Key> key = Handles().Find<Key>(hKey);
    if (key == nullptr) return Fail(NTE_BAD_KEY);
    if (pdwDataLen == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
    DWORD value;
    switch (dwParam) {
        case KP_KEYLEN:
        case KP_BLOCKLEN:
            value = kKeyBits;  // AES-128: the key and the block are both 128 bits
            break;
        case KP_MODE:
            value = key->mode.load();
            break;
        case KP_PADDING:
            value = PKCS5_PADDING;
            break;
        case KP_ALGID:
            value = CALG_AES_128;
            break;
        default:
            return Fail(NTE_BAD_TYPE);
    }
    if (pbData == nullptr) {
        *pdwDataLen = sizeof value;
        return TRUE;
    }
    if (*pdwDataLen < sizeof value) {
        *pdwDataLen = sizeof value;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(pbData, &value, sizeof value);
    *pdwDataLen = sizeof value;
    return TRUE;
}

BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen, DWORD dwBufLen) {
    std::shared_ptr<Key> key = CipherKey(hKey, hHash, dwFlags, pdwDataLen);
    if (key == nullptr) return FALSE;
    const DWORD length = *pdwDataLen;
    if (!Final && length % kBlock != 0) return Fail(NTE_BAD_DATA);
    // The final call appends 1 to 16 bytes, each holding the padding length (PKCS #5).
    const DWORD padding = Final ? kBlock - length % kBlock : 0;
    if (length > UINT32_MAX - padding) return Fail(NTE_BAD_LEN);
    const DWORD needed = length + padding;
    if (pbData == nullptr) {
        *pdwDataLen = needed;
        return TRUE;
    }
    if (dwBufLen < needed) {
        *pdwDataLen = needed;
        return Fail(ERROR_MORE_DATA);
    }
    std::memset(pbData + length, static_cast<int>(padding), padding);
    if (!RunEcb(*key, true, pbData, needed)) return Fail(NTE_FAIL);
    *pdwDataLen = needed;
    return TRUE;
}

BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData,
                         DWORD* pdwDataLen) {
    std::shared_ptr<Key> key = CipherKey(hKey, hHash, dwFlags, pdwDataLen);
    if (key == nullptr) return FALSE;
    const DWORD length = *pdwDataLen;
    if (length % kBlock != 0 || (Final && length == 0)) return Fail(NTE_BAD_DATA);
    if (length != 0 && pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    if (!RunEcb(*key, false, pbData, length)) return Fail(NTE_FAIL);
    if (!Final) return TRUE;
    const DWORD padding = pbData[length - 1];
    if (padding == 0 || padding > kBlock) return Fail(NTE_BAD_DATA);
    for (DWORD i = length - padding; i < length; ++i) {
        if (pbData[i] != padding) return Fail(NTE_BAD_DATA);
    }
    *pdwDataLen = length - padding;
    return TRUE;
}
