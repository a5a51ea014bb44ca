// The system headers first: the helper headers reach them through the platform names.
#include "winext/win32/system_headers.h"

#include "winext/wide_text.h"

// The system's converters replace invalid input with U+FFFD when not asked to fail.
WString Utf8ToWide(const std::string& text) {
    if (text.empty()) return WString();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    WString wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string WideToUtf8(const WString& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string WideToUtf8(LPCWSTR text) {
    return text != nullptr ? WideToUtf8(WString(text)) : "";
}
