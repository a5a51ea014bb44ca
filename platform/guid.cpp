/*
 * Converts GUIDs to and from their braced text. GuidToString and GuidFromString do the work on
 * narrow strings, and the COM-style functions wrap them for wide text and HRESULTs. Parsing is
 * strict: exactly 38 characters, with braces and dashes in their fixed places and hex digits of
 * either case elsewhere.
 */
#include "platform/guid.h"

#include <cstdio>

#include "platform/wstring.h"

std::string GuidToString(REFGUID g) {
    // The text is 38 characters plus a terminator, so 40 leaves one spare.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false if any is not a hex digit.
bool ReadHex(const std::string& text, size_t pos, int digits, uint64_t* value) {
    // The caller must make sure that pos + digits lies within the text; GuidFromString does so by
    // checking the length first.
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexValue(text[pos + i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

}  // namespace

bool GuidFromString(const std::string& text, GUID* guid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return false;
    }
    // Filled locally and copied out at the end, so a failed parse leaves the caller's GUID
    // unchanged.
    GUID g{};
    uint64_t v = 0;
    if (!ReadHex(text, 1, 8, &v)) return false;
    g.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(text, 10, 4, &v)) return false;
    g.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, &v)) return false;
    g.Data3 = static_cast<WORD>(v);
    // Where each Data4 byte's two digits start. The step from 22 to 25 jumps the dash at 24.
    static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, &v)) return false;
        g.Data4[i] = static_cast<BYTE>(v);
    }
    *guid = g;
    return true;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax) {
    // 38 characters and the terminator need 39 places; a smaller buffer is left untouched.
    if (text == nullptr || cchMax < 39) return 0;
    std::string narrow = GuidToString(guid);
    // Widening character by character is enough because the text is pure ASCII.
    for (size_t i = 0; i < narrow.size(); ++i) text[i] = static_cast<WCHAR>(narrow[i]);
    text[narrow.size()] = 0;
    return static_cast<int>(narrow.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    return GuidFromString(WideToUtf8(text), clsid) ? S_OK : E_INVALIDARG;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    return CLSIDFromString(text, iid);
}
