/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: each decoder checks its input
 * and passes the result to the append helper of the other encoding. Malformed input never fails a
 * conversion; it turns into U+FFFD and decoding goes on. The string overloads go by length and
 * keep embedded nulls, while the pointer overload stops at the first one.
 */
#include "platform/wstring.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(WString& out, char32_t cp) {
    if (cp >= 0x10000) {
        // For example 0x1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give
        // the pair D83D DE00.
        cp -= 0x10000;
        out += static_cast<WCHAR>(0xD800 + (cp >> 10));
        out += static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<WCHAR>(cp);
    }
}

}  // namespace

WString Utf8ToWide(const std::string& text) {
    // Smallest code point allowed for each count of continuation bytes. It rejects overlong forms:
    // C0 80 decodes to 0, below the 0x80 that two bytes require.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    WString out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int extra = -1;
        char32_t cp = 0;
        if (c < 0x80) {
            extra = 0, cp = c;
        } else if ((c >> 5) == 0x6) {
            extra = 1, cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            extra = 2, cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            extra = 3, cp = c & 0x07;
        }
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The !ok test must come first, because extra is still -1 after an invalid lead byte and
        // would index outside kMin.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendUtf16(out, kReplacement);
            // Skips one byte only, so a valid character inside a broken sequence survives: E2 82
            // 41 gives two replacements and then 'A'.
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string WideToUtf8(const WString& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string WideToUtf8(LPCWSTR text) {
    return text == nullptr ? std::string() : WideToUtf8(WString(text));
}

int lstrlenW(LPCWSTR text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}
