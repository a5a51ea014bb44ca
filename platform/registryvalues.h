// Values by path, for the platform's own readers and writers of the registry.
#pragma once

#include <optional>
#include <vector>

#include "platform/registry.h"
#include "platform/wstring.h"
#include "winext/registry_text.h"

// The REG_SZ value `name` of HKEY_CLASSES_ROOT\subKey; nothing when the key or value is
// missing or is not a string.
std::optional<WString> ReadRegString(const WString& subKey, const WString& name);
// The raw bytes and type of the value `name` of HKEY_CLASSES_ROOT\subKey.
std::optional<std::vector<BYTE>> ReadRegBytes(const WString& subKey, const WString& name,
                                              DWORD* type);
// A REG_DWORD value; nothing when missing or of another type or size.
std::optional<DWORD> ReadRegDword(const WString& subKey, const WString& name);

// Create HKEY_CLASSES_ROOT\subKey as needed and set the value `name`.
[[nodiscard]] LSTATUS WriteRegValue(const WString& subKey, const WString& name, DWORD type,
                                    const std::vector<BYTE>& bytes);
[[nodiscard]] LSTATUS WriteRegDword(const WString& subKey, const WString& name, DWORD value);

// The names of the subkeys of HKEY_CLASSES_ROOT\subKey, in enumeration order.
std::vector<WString> ListRegSubkeys(const WString& subKey);

// The names of the values of HKEY_CLASSES_ROOT\subKey, in enumeration order.
std::vector<WString> ListRegValues(const WString& subKey);
