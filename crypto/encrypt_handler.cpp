#include "crypto/encrypt_handler.h"

#include <type_traits>

namespace {

HRESULT LastError() {
    return HRESULT_FROM_WIN32(GetLastError());
}

// Where a provider context may come from, in the order they are tried. A step whose first
// call fails with NTE_BAD_KEYSET is retried once with flags that create the key set.
struct AcquireStep {
    LPCSTR provider;
    DWORD flags;
    DWORD retryFlags;
    bool recordsError;  // this step's failure becomes the error reported if every step fails
};

constexpr AcquireStep kAcquireSteps[] = {
    {MS_ENH_RSA_AES_PROV_A, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET, true},
    {MS_ENH_RSA_AES_PROV_XP_A, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET, false},
    {nullptr, CRYPT_MACHINE_KEYSET, CRYPT_MACHINE_KEYSET | CRYPT_NEWKEYSET, false},
    {MS_ENH_RSA_AES_PROV_A, 0, CRYPT_NEWKEYSET, true},
    {MS_ENH_RSA_AES_PROV_XP_A, 0, CRYPT_NEWKEYSET, false},
    {nullptr, 0, CRYPT_NEWKEYSET, false},
};

}  // namespace

CEncryptHandler::CEncryptHandler()
    : library_(LoadLibraryW(WSTR("Advapi32.dll"))),
      algorithm_(CALG_AES_128),
      provider_(0),
      key_(0),
      loadError_(library_ == nullptr ? LastError() : S_OK) {
    auto load = [this](auto& entry, LPCSTR name) {
        FARPROC address = library_ != nullptr ? GetProcAddress(library_, name) : nullptr;
        if (address == nullptr && loadError_ == S_OK) loadError_ = LastError();
        // Through the generic function pointer type: FARPROC's own signature differs per
        // target and a direct cast between function types is warned about.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
            reinterpret_cast<void (*)()>(address));
    };
    load(acquireContext_, "CryptAcquireContextA");
    load(createHash_, "CryptCreateHash");
    load(hashData_, "CryptHashData");
    load(deriveKey_, "CryptDeriveKey");
    load(setKeyParam_, "CryptSetKeyParam");
    load(getKeyParam_, "CryptGetKeyParam");
    load(destroyHash_, "CryptDestroyHash");
    load(releaseContext_, "CryptReleaseContext");
    load(decrypt_, "CryptDecrypt");
    load(encrypt_, "CryptEncrypt");
    load(destroyKey_, "CryptDestroyKey");
}

CEncryptHandler::~CEncryptHandler() {
    if (key_ != 0) destroyKey_(key_);
    if (provider_ != 0) releaseContext_(provider_, 0);
    if (library_ != nullptr) FreeLibrary(library_);
}

LONG CEncryptHandler::GetBlockSize() {
    if (key_ == 0) return 1;
    DWORD bits = 0;
    DWORD size = sizeof bits;
    if (getKeyParam_(key_, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &size, 0) && bits != 0) {
        return static_cast<LONG>(bits / 8);
    }
    return 1;
}

HRESULT CEncryptHandler::ReleaseKey() {
    if (key_ != 0) {
        destroyKey_(key_);
        key_ = 0;
    }
    return S_OK;
}

HRESULT CEncryptHandler::AcquireProvider() {
    HRESULT pending = S_OK;
    for (const AcquireStep& step : kAcquireSteps) {
        HCRYPTPROV provider = 0;
        if (acquireContext_(&provider, nullptr, step.provider, PROV_RSA_AES, step.flags)) {
            provider_ = provider;
            return S_OK;
        }
        const DWORD error = GetLastError();
        if (step.recordsError) pending = HRESULT_FROM_WIN32(error);
        if (static_cast<HRESULT>(error) == NTE_BAD_KEYSET &&
            acquireContext_(&provider, nullptr, step.provider, PROV_RSA_AES, step.retryFlags)) {
            provider_ = provider;
            return S_OK;
        }
    }
    return pending;
}

HRESULT CEncryptHandler::DeriveKey(const BYTE* password, LONG length) {
    if (password == nullptr) return E_POINTER;
    if (length <= 0) return E_INVALIDARG;
    ReleaseKey();
    if (FAILED(loadError_)) return loadError_;
    if (provider_ == 0) {
        HRESULT hr = AcquireProvider();
        if (FAILED(hr)) return hr;
    }

    HCRYPTHASH hash = 0;
    HRESULT hr = S_OK;
    HCRYPTKEY key = 0;
    if (!createHash_(provider_, CALG_MD5, 0, 0, &hash)) {
        hr = LastError();
    } else if (!hashData_(hash, password, static_cast<DWORD>(length), 0)) {
        hr = LastError();
    } else if (!deriveKey_(provider_, algorithm_, hash, 0, &key)) {
        hr = LastError();
    } else {
        // The stored format is ECB: a key left in another mode would write files nobody
        // can read, so a refusal here is a failure. The padding request is only a wish:
        // AES keys keep PKCS #5 padding, which the stream layout relies on.
        const DWORD mode = CRYPT_MODE_ECB;
        const DWORD padding = ZERO_PADDING;
        if (!setKeyParam_(key, KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0)) {
            hr = LastError();
            destroyKey_(key);
        } else {
            setKeyParam_(key, KP_PADDING, reinterpret_cast<const BYTE*>(&padding), 0);
            key_ = key;
        }
    }
    if (hash != 0) destroyHash_(hash);
    return hr;
}

HRESULT CEncryptHandler::Encrypt(bool final, BYTE* data, DWORD* length, DWORD capacity) const {
    if (key_ == 0) return E_UNEXPECTED;
    return encrypt_(key_, 0, final ? TRUE : FALSE, 0, data, length, capacity) ? S_OK : LastError();
}

HRESULT CEncryptHandler::Decrypt(bool final, BYTE* data, DWORD* length) const {
    if (key_ == 0) return E_UNEXPECTED;
    return decrypt_(key_, 0, final ? TRUE : FALSE, 0, data, length) ? S_OK : LastError();
}
