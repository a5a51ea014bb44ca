// UTF-16 text (WCHAR strings) and its conversion to and from UTF-8.
#pragma once

#include <string>

#include "platform/wintypes.h"

using WString = std::u16string;

// Invalid input (unpaired surrogates, malformed UTF-8) becomes U+FFFD.
WString Utf8ToWide(const std::string& text);
std::string WideToUtf8(const WString& text);
std::string WideToUtf8(LPCWSTR text);  // null gives ""

int lstrlenW(LPCWSTR text);  // null gives 0
