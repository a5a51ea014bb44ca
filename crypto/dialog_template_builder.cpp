/*
 * Serialises a dialog into a growing run of 16-bit words: the constructor writes the header with
 * an item count of zero, then each AddItem call appends one control and raises that count in
 * place. The order of the writes is the format.
 */
#include "crypto/dialog_template_builder.h"

#include <cstring>

DialogTemplateBuilder::DialogTemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx,
                                             short cy, LPCWSTR caption, WORD pointSize,
                                             LPCWSTR typeface) {
    Word(1);       // version
    Word(0xFFFF);  // signature of the extended form
    Dword(0);      // help context
    Dword(exStyle);
    Dword(style);
    countAt_ = words_;
    Word(0);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Word(0);  // no menu
    Word(0);  // the predefined dialog class
    String(caption);
    // Readers expect the font fields exactly when the flag is set; otherwise they would be taken
    // for item data.
    if ((style & DS_SETFONT) != 0) {
        Word(pointSize);
        Word(400);     // normal weight
        Word(0x0100);  // not italic; DEFAULT_CHARSET
        String(typeface);
    }
}

void DialogTemplateBuilder::AddItem(DWORD style, short x, short y, short cx, short cy, int id,
                                    WORD windowClass, LPCWSTR text) {
    if (words_ % 2 != 0) Word(0);  // items start on a DWORD boundary
    Dword(0);                      // help context
    Dword(0);                      // extended style
    Dword(style);
    for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
    Dword(static_cast<DWORD>(id));
    // Marks that a class atom follows instead of a class name string.
    Word(0xFFFF);
    Word(windowClass);
    String(text);
    Word(0);  // no creation data
    // Eight words precede the count, so this points 16 bytes in.
    BYTE* count = reinterpret_cast<BYTE*>(units_.data()) + countAt_ * sizeof(WORD);
    WORD items;
    std::memcpy(&items, count, sizeof items);
    ++items;
    std::memcpy(count, &items, sizeof items);
}

LPCDLGTEMPLATEW DialogTemplateBuilder::Template() const {
    return reinterpret_cast<LPCDLGTEMPLATEW>(units_.data());
}

void DialogTemplateBuilder::Word(WORD value) {
    // An even words_ needs a new unit; at 3, the value fills bytes 6 and 7 of the two units
    // present.
    if (words_ % 2 == 0) units_.push_back(0);
    std::memcpy(reinterpret_cast<BYTE*>(units_.data()) + words_ * sizeof(WORD), &value,
                sizeof value);
    ++words_;
}

void DialogTemplateBuilder::Dword(DWORD value) {
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
}

// Null text writes just the terminator, giving an empty string.
void DialogTemplateBuilder::String(LPCWSTR text) {
    for (; text != nullptr && *text != 0; ++text) Word(static_cast<WORD>(*text));
    Word(0);
}
