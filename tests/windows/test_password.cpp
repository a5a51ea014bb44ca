#include <cstdlib>

#include "tests/windows/checks.h"

// Read as wide text on Windows, where the narrow environment is in the ANSI code page.
WString TestPassword() {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"TALVERN_TEST_PASSWORD");
    return value != nullptr ? WString(value) : WString();
#else
    const char* value = std::getenv("TALVERN_TEST_PASSWORD");
    return value != nullptr ? Utf8ToWide(value) : WString();
#endif
}
