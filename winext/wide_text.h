// Wide text as the module keeps it: strings of the system's WCHAR (UTF-16 either way) and
// their conversion to and from UTF-8. Invalid input (unpaired surrogates, malformed
// UTF-8) becomes U+FFFD.
#pragma once

#include <string>

#include "platform/wintypes.h"

using WString = std::basic_string<WCHAR>;

WString Utf8ToWide(const std::string& text);
std::string WideToUtf8(const WString& text);
std::string WideToUtf8(LPCWSTR text);  // null gives ""
