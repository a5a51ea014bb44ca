// The system headers first: the helper headers reach them through the platform names.
#include "winext/win32/system_headers.h"

#include "winext/registry_text.h"

// Creates or opens the subkey under HKEY_CLASSES_ROOT, sets one string value in it, and returns
// the first failing status, closing the key even when the write fails.
LSTATUS WriteRegString(const WString& subKey, const WString& name, const WString& value) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    // The size counts bytes including the terminating null, so "abc" gives (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    status = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(key);
    return status;
}
