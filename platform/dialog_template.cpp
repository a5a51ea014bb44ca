/*
 * Unpacks the packed bytes of an extended dialog template into a DialogLayout. The reader holds a
 * start pointer and a byte offset, and its reading calls move that offset past what they consume.
 * ReadDialogTemplate must therefore call them in exactly the template's field order, even for
 * values it throws away. The header comes first and gives the number of items that follow it.
 */
#include "platform/dialog_template.h"

#include <cstring>

namespace {

// Reads the template's little-endian 16-bit units in order. A template has no length of
// its own: the caller vouches for it, as on Windows.
class TemplateReader {
  public:
    explicit TemplateReader(const void* start) : start_(static_cast<const BYTE*>(start)) {}

    WORD Word() {
        WORD value;
        std::memcpy(&value, start_ + offset_, sizeof value);
        offset_ += sizeof value;
        return value;
    }
    DWORD Dword() {
        // Read in its own statement because the operands of | have no fixed evaluation order, and
        // swapped calls would swap the halves. Units 0x5678 then 0x1234 give 0x12345678.
        const DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() { return start_[offset_++]; }
    void Skip(size_t bytes) { offset_ += bytes; }
    // Rounds up to a multiple of 4 counted from the template's start: 45 becomes 48, and 48 stays.
    void AlignToDword() { offset_ = (offset_ + 3) & ~static_cast<size_t>(3); }

    WString String() {
        WString text;
        for (WORD unit = Word(); unit != 0; unit = Word()) text.push_back(static_cast<WCHAR>(unit));
        return text;
    }
    // A field that is empty (0x0000), an ordinal (0xFFFF then the value) or a string.
    void NameOrOrdinal(WORD* ordinal, WString* text) {
        // Peeked without moving the offset, since in the string case this unit is the first
        // character and String() has to read it again.
        WORD first;
        std::memcpy(&first, start_ + offset_, sizeof first);
        if (first == 0x0000) {
            offset_ += sizeof first;
        } else if (first == 0xFFFF) {
            offset_ += sizeof first;
            const WORD value = Word();
            if (ordinal != nullptr) *ordinal = value;
        } else {
            WString name = String();
            if (text != nullptr) *text = std::move(name);
        }
    }

  private:
    const BYTE* start_;
    size_t offset_ = 0;
};

}  // namespace

bool ReadDialogTemplate(const DLGTEMPLATE* dialogTemplate, DialogLayout* layout) {
    TemplateReader in(dialogTemplate);
    const WORD version = in.Word();
    const WORD signature = in.Word();
    if (version != 1 || signature != 0xFFFF) return false;
    in.Dword();  // help context
    layout->exStyle = in.Dword();
    layout->style = in.Dword();
    const WORD count = in.Word();
    layout->x = in.Short();
    layout->y = in.Short();
    layout->cx = in.Short();
    layout->cy = in.Short();
    in.NameOrOrdinal(nullptr, nullptr);  // menu
    in.NameOrOrdinal(nullptr, nullptr);  // window class
    layout->caption = in.String();
    // These fields are present only with DS_SETFONT; reading them without it would consume the
    // first item's bytes.
    if ((layout->style & DS_SETFONT) != 0) {
        layout->pointSize = in.Word();
        in.Word();  // weight
        in.Byte();  // italic
        in.Byte();  // character set
        layout->typeface = in.String();
    }
    layout->items.resize(count);
    for (DialogItemLayout& item : layout->items) {
        in.AlignToDword();
        in.Dword();  // help context
        item.exStyle = in.Dword();
        item.style = in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = static_cast<int>(in.Dword());
        in.NameOrOrdinal(&item.windowClass, nullptr);
        in.NameOrOrdinal(nullptr, &item.text);
        in.Skip(in.Word());  // creation data
    }
    return true;
}
