#include <gtest/gtest.h>

#include <vector>

#include "crypto/dialog_resource.h"
#include "crypto/dialog_template_builder.h"
#include "platform/dialog_template.h"

namespace {

struct ExpectedItem {
    int id;
    WORD windowClass;
    const char* text;
    DWORD style;
    short x, y, cx, cy;
};

// The shown dialog reads the same bytes the Windows build hands to the system, so the
// whole layout is checked here, item by item.
TEST(AuthorizationDialog, TemplateReadsBackAsTheDesignedDialog) {
    DialogLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(AuthorizationDialogTemplate(), &layout));
    EXPECT_EQ(WideToUtf8(layout.caption), "Authorization");
    EXPECT_EQ(layout.style, DS_SETFONT | DS_MODALFRAME | DS_SYSMODAL | DS_SETFOREGROUND | WS_POPUP |
                                WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(layout.exStyle, WS_EX_TOPMOST);
    EXPECT_EQ(layout.cx, 166);
    EXPECT_EQ(layout.cy, 51);
    EXPECT_EQ(layout.pointSize, 8);
    EXPECT_EQ(WideToUtf8(layout.typeface), "MS Shell Dlg");

    constexpr DWORD kControl = WS_CHILD | WS_VISIBLE;
    const ExpectedItem expected[] = {
        {-1, kStaticClass, "Password:", kControl | SS_LEFT | WS_GROUP, 5, 2, 34, 8},
        {IDC_PASSWORD, kEditClass, "",
         kControl | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 4, 13, 160, 14},
        {IDOK, kButtonClass, "OK", kControl | WS_TABSTOP | BS_DEFPUSHBUTTON, 60, 31, 50, 14},
        {IDCANCEL, kButtonClass, "Cancel", kControl | WS_TABSTOP | BS_PUSHBUTTON, 113, 31, 50, 14},
    };
    ASSERT_EQ(layout.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const DialogItemLayout& item = layout.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.windowClass, expected[i].windowClass);
        EXPECT_EQ(WideToUtf8(item.text), expected[i].text);
        EXPECT_EQ(item.style, expected[i].style);
        EXPECT_EQ(item.x, expected[i].x);
        EXPECT_EQ(item.y, expected[i].y);
        EXPECT_EQ(item.cx, expected[i].cx);
        EXPECT_EQ(item.cy, expected[i].cy);
    }
}

// The extended form byte for byte: version and signature, DWORD fields low word first,
// the item aligned to a DWORD after an odd number of 16-bit units.
TEST(DialogTemplateBuilder, WritesTheExtendedFormWithAlignedItems) {
    DialogTemplateBuilder dialog(WS_POPUP, 0, 1, 2, 3, 4, WSTR("A"), 0, nullptr);
    dialog.AddItem(WS_CHILD, 5, 6, 7, 8, 0x12345, kButtonClass, WSTR("B"));
    const WORD* w = reinterpret_cast<const WORD*>(dialog.Template());
    const std::vector<WORD> head(w, w + 19);
    const std::vector<WORD> expected = {
        1,    0xFFFF, 0, 0,  // version, signature, help context
        0,    0,             // extended style
        0,    0x8000,        // style
        1,                   // items
        1,    2,      3, 4,  // position and size
        0,    0,             // menu, class
        u'A', 0,             // caption
        0,                   // padding to the item's DWORD boundary
        0,                   // the item's help context begins
    };
    EXPECT_EQ(head, expected);
    DialogLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(dialog.Template(), &layout));
    ASSERT_EQ(layout.items.size(), 1u);
    EXPECT_EQ(layout.items[0].id, 0x12345);
    EXPECT_EQ(WideToUtf8(layout.items[0].text), "B");
    EXPECT_TRUE(layout.typeface.empty());
}

// Templates written by a resource compiler name classes and menus by string, give titles
// as ordinals (icons) and carry creation data; the reader must step over all of them.
TEST(DialogTemplateReader, StepsOverStringNamesOrdinalsAndCreationData) {
    alignas(4)
        const WORD bytes[] = {1, 0xFFFF, 0, 0, 0, 0, 0, 0, 2, 0, 0, 10, 10,  // head, two items
                              u'M', 0,                                       // menu by name
                              u'C', u'l', 0,                                 // class by name
                              u'T', 0,                                       // caption
                              // item 1 starts at unit 20 (a DWORD boundary)
                              0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 7, 0,  // id 7
                              u'E', u'd', 0,                       // class by name
                              0xFFFF, 3,                           // title by ordinal
                              2, 0xABCD,                           // two bytes of creation data
                              0,                                   // padding
                              // item 2
                              0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 9, 0,  // id 9
                              0xFFFF, kEditClass, u'x', 0, 0};
    DialogLayout layout;
    ASSERT_TRUE(ReadDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(bytes), &layout));
    EXPECT_EQ(WideToUtf8(layout.caption), "T");
    ASSERT_EQ(layout.items.size(), 2u);
    EXPECT_EQ(layout.items[0].id, 7);
    EXPECT_EQ(layout.items[0].windowClass, 0);
    EXPECT_TRUE(layout.items[0].text.empty());
    EXPECT_EQ(layout.items[1].id, 9);
    EXPECT_EQ(layout.items[1].windowClass, kEditClass);
    EXPECT_EQ(WideToUtf8(layout.items[1].text), "x");

    alignas(4) const WORD plainForm[] = {0, 0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ReadDialogTemplate(reinterpret_cast<LPCDLGTEMPLATEW>(plainForm), &layout));
}

}  // namespace
