// UTF-16 text (WCHAR strings) and its conversion to and from UTF-8.
#pragma once

#include "winext/wide_text.h"

int lstrlenW(LPCWSTR text);  // null gives 0
