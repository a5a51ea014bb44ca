// GUIDs as narrow braced text, for code that keeps GUIDs in UTF-8 strings.
#pragma once

#include <string>

#include "platform/guid.h"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string GuidToString(REFGUID guid);
// Parses the braced form (either case); false for anything else.
bool GuidFromString(const std::string& text, GUID* guid);
