// Reading an in-memory extended dialog template (DLGTEMPLATEEX with its DLGITEMTEMPLATEEX
// items), the form DialogBoxIndirectParamW is given.
#pragma once

#include <vector>

#include "platform/dialog.h"
#include "platform/wstring.h"

struct DialogItemLayout {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = -1;
    WORD windowClass = 0;  // the class atom; 0 when the template names a class by string
    WString text;          // empty when the template gives none or an ordinal
};

struct DialogLayout {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WString caption;
    WORD pointSize = 0;  // with a typeface only when style has DS_SETFONT
    WString typeface;
    std::vector<DialogItemLayout> items;
};

// False when the bytes do not start an extended template (version 1, signature 0xFFFF);
// the older DLGTEMPLATE form is not read.
bool ReadDialogTemplate(const DLGTEMPLATE* dialogTemplate, DialogLayout* layout);
