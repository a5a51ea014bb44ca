/*
 * Adds or removes one registry subkey, named by the encrypted-stream subtype, beneath the stream
 * major type's key. The parent key is opened first, and both directions work through that handle.
 * Registry errors are dropped on the way, so the caller is never stopped by them.
 */
#include "module/check_bytes.h"

#include "crypto/module_guids.h"
#include "platform/mediaguids.h"
#include "platform/registry.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"

namespace {

// Offset 0, length 4, no mask, the bytes "QVLT".
constexpr const WCHAR* kCheckBytes = WSTR("0,4,,51564C54");

WString Text(REFGUID guid) {
    // A GUID in braces takes 38 characters and the terminator makes 39; StringFromGUID2 fails on a
    // shorter buffer.
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

// REG_SZ data is sized in bytes with its terminator, so the 13 characters of kCheckBytes are
// stored as 14.
void SetString(HKEY key, LPCWSTR name, const WString& value) {
    (void)RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

HRESULT RegisterCheckBytes(BOOL bRegister) {
    const WString parentName = WSTR("Media Type\\") + Text(MEDIATYPE_Stream);
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, parentName.c_str(), 0,
                      KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_QUERY_VALUE,
                      &parent) != ERROR_SUCCESS) {
        return S_OK;
    }
    const WString subtype = Text(MEDIASUBTYPE_EncryptedStream);
    if (bRegister) {
        HKEY entry = nullptr;
        if (RegCreateKeyExW(parent, subtype.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &entry, nullptr) == ERROR_SUCCESS) {
            SetString(entry, WSTR("0"), kCheckBytes);
            SetString(entry, WSTR("Source Filter"), Text(CLSID_AsyncReader));
            RegCloseKey(entry);
        }
    } else {
        (void)RegDeleteTreeW(parent, subtype.c_str());
    }
    RegCloseKey(parent);
    return S_OK;
}
