#include "crypto/password_request.h"

#include <new>

#include "crypto/password_prompt.h"
#include "platform/com_holder.h"
#include "platform/secure_zero.h"

namespace {

// Asks the provider for the length, then for the bytes, and hands them to SetPassword.
HRESULT FetchAndSet(ICryptoConfig* config, IPasswordProvider* provider, LPCWSTR fileName) {
    LONG length = 0;
    HRESULT hr = provider->GetPassword(fileName, nullptr, &length);
    if (FAILED(hr) || length <= 0) return hr;
    auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(length)));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    LONG copied = length;
    hr = provider->GetPassword(fileName, buffer, &copied);
    // A provider that claims more bytes than the buffer holds has not filled it.
    if (hr == S_OK && copied > 0 && copied <= length) hr = config->SetPassword(buffer, copied);
    SecureZeroMemory(buffer, static_cast<SIZE_T>(length));
    CoTaskMemFree(buffer);
    return hr;
}

}  // namespace

HRESULT ObtainPassword(ICryptoConfig* config, IPasswordProvider* hostProvider, LPCWSTR fileName) {
    if (config == nullptr) return E_POINTER;
    if (config->IsKeySet() == S_OK) return S_OK;

    ComHolder<IPasswordProvider> provider = ShareReference(hostProvider);
    if (provider == nullptr) {
        auto* prompt = new (std::nothrow) CPasswordProvider(nullptr);
        if (prompt == nullptr) return E_OUTOFMEMORY;
        prompt->NonDelegatingQueryInterface(IID_IPasswordProvider, provider.OutVoid());
    }
    const HRESULT hr = FetchAndSet(config, provider.get(), fileName);
    if (FAILED(hr)) return hr;
    return config->IsKeySet() == S_OK ? S_OK : E_KEY_NOT_SET;
}
