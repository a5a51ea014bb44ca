// String values under HKEY_CLASSES_ROOT, as registration writes them.
#pragma once

#include "platform/registry.h"
#include "winext/wide_text.h"

// Creates HKEY_CLASSES_ROOT\subKey as needed and sets its REG_SZ value `name`.
[[nodiscard]] LSTATUS WriteRegString(const WString& subKey, const WString& name,
                                     const WString& value);
