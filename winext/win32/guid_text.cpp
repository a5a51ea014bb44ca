// The system headers first: the helper headers reach them through the platform names.
#include "winext/win32/system_headers.h"

#include "winext/guid_text.h"
#include "winext/wide_text.h"

std::string GuidToString(REFGUID guid) {
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return WideToUtf8(text);
}

// IIDFromString reads only the braced form; CLSIDFromString would also look up ProgIDs.
bool GuidFromString(const std::string& text, GUID* guid) {
    WString wide = Utf8ToWide(text);
    return SUCCEEDED(IIDFromString(wide.c_str(), guid));
}
