// Media subtypes built from four-character codes.
#pragma once

#include "platform/guid.h"

// The code in Data1 (first character in the lowest byte), the other fields those of
// {00000000-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccSubtype(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// True when g has the FOURCC-subtype base (any code in Data1).
// Compared field by field: not every target's GUID equality is constexpr.
constexpr bool IsFourccSubtype(REFGUID g) {
    const GUID base = FourccSubtype(g.Data1);
    if (g.Data2 != base.Data2 || g.Data3 != base.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (g.Data4[i] != base.Data4[i]) return false;
    }
    return true;
}
