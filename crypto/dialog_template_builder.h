// Builds an in-memory extended dialog template (DLGTEMPLATEEX followed by its
// DLGITEMTEMPLATEEX items), the standard form DialogBoxIndirectParamW takes.
#pragma once

#include <vector>

#include "platform/dialog.h"
#include "platform/wintypes.h"

class DialogTemplateBuilder {
  public:
    // The dialog itself; a typeface is written when style holds DS_SETFONT.
    DialogTemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                          LPCWSTR caption, WORD pointSize, LPCWSTR typeface);

    // A control of a predefined class (its atom); text may be null.
    void AddItem(DWORD style, short x, short y, short cx, short cy, int id, WORD windowClass,
                 LPCWSTR text);

    // The template, valid while the builder lives and no item is added.
    LPCDLGTEMPLATEW Template() const;

  private:
    void Word(WORD value);
    void Dword(DWORD value);
    void String(LPCWSTR text);

    // 32-bit units keep the template DWORD-aligned, as the items' alignment is counted
    // from its start.
    std::vector<DWORD> units_;
    size_t words_ = 0;
    size_t countAt_ = 0;  // where the item count is kept
};
