// The Win32 registry calls over HKEY_CLASSES_ROOT, kept in one file shared by every
// process of the user (see platform/registrystore.h for where it lives and how writers
// are serialised). Results are Win32 error codes, as the real calls return them.
#pragma once

#include <cstdint>

#include "platform/lasterror.h"
#include "platform/objidl.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined keys are sign-extended 32-bit values, as on 64-bit Windows. Only
// HKEY_CLASSES_ROOT is kept here; the others are refused with ERROR_INVALID_HANDLE.
#define HKEY_CLASSES_ROOT \
    (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER \
    (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE \
    (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<LONG>(0x80000002u))))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Windows limits: key names 255 characters, value names 16383.
constexpr DWORD kRegMaxKeyNameChars = 255;
constexpr DWORD kRegMaxValueNameChars = 16383;

[[nodiscard]] LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className,
                                      DWORD options, REGSAM desired, void* security, PHKEY result,
                                      DWORD* disposition);
[[nodiscard]] LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                    PHKEY result);
LSTATUS RegCloseKey(HKEY key);

[[nodiscard]] LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                     const BYTE* data, DWORD dataBytes);
// With data null and dataBytes set, reports the size only. A buffer that is too small
// gives ERROR_MORE_DATA with the size needed in *dataBytes.
[[nodiscard]] LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type,
                                       BYTE* data, DWORD* dataBytes);
[[nodiscard]] LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Subkeys enumerate in case-insensitive alphabetical order, values in creation order.
// *nameChars is the buffer size in characters on entry, the name's length on return.
[[nodiscard]] LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars,
                                    DWORD* reserved, LPWSTR className, DWORD* classChars,
                                    FILETIME* lastWrite);
[[nodiscard]] LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars,
                                    DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);

// RegDeleteKeyW refuses a key that still has subkeys (ERROR_ACCESS_DENIED);
// RegDeleteTreeW removes everything below, and the key itself when subKey is given.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
