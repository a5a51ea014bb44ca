// String values by path, for the platform's own readers and writers of the registry.
#pragma once

#include <optional>
#include <vector>

#include "platform/registry.h"
#include "platform/wstring.h"

// The REG_SZ value `name` of HKEY_CLASSES_ROOT\subKey; nothing when the key or value is
// missing or is not a string.
std::optional<WString> ReadRegString(const WString& subKey, const WString& name);

// Creates HKEY_CLASSES_ROOT\subKey as needed and sets the REG_SZ value `name`.
[[nodiscard]] LSTATUS WriteRegString(const WString& subKey, const WString& name,
                                     const WString& value);

// The names of the subkeys of HKEY_CLASSES_ROOT\subKey, in enumeration order.
std::vector<WString> ListRegSubkeys(const WString& subKey);

// The names of the values of HKEY_CLASSES_ROOT\subKey, in enumeration order.
std::vector<WString> ListRegValues(const WString& subKey);
