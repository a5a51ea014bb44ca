/*
 * Checks the helpers that stand in for Win32 basics: error codes to HRESULTs, GUIDs to text, and
 * UTF-8 to wide text. Most cases go both ways, so that text made from a value is parsed back and
 * compared with the original. Malformed input is covered as well: bad GUID text is refused with an
 * error, while bad text encoding is replaced and conversion goes on.
 */
#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/lasterror.h"
#include "platform/mediaguids.h"
#include "platform/wstring.h"

TEST(Hresult, FromWin32MapsPositiveCodesAndKeepsHresults) {
    struct Case {
        DWORD code;
        HRESULT expected;
    } cases[] = {
        {0, S_OK},
        {ERROR_FILE_NOT_FOUND, MakeHresult(0x80070002)},
        {ERROR_MORE_DATA, MakeHresult(0x800700EA)},
        {1749, MakeHresult(0x800706D5)},
        {0x12345678, MakeHresult(0x80075678)},  // only the low 16 bits survive
        {static_cast<DWORD>(NTE_BAD_DATA), NTE_BAD_DATA},
    };
    for (const Case& c : cases) EXPECT_EQ(HRESULT_FROM_WIN32(c.code), c.expected) << c.code;
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
}

TEST(Guid, TextFormIsBracedUpperCaseAndParsesBack) {
    WCHAR text[39];
    // The count includes the terminator: 38 characters with braces and hyphens, plus one.
    ASSERT_EQ(StringFromGUID2(MEDIATYPE_Stream, text, 39), 39);
    EXPECT_EQ(WideToUtf8(text), "{E436EB83-524F-11CE-9F53-0020AF0BA770}");
    // One element too few gives 0 rather than a shortened string.
    EXPECT_EQ(StringFromGUID2(MEDIATYPE_Stream, text, 38), 0);

    GUID back{};
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, MEDIATYPE_Stream);
    ASSERT_EQ(CLSIDFromString(u"{e436eb83-524f-11ce-9f53-0020af0ba770}", &back), S_OK);
    EXPECT_EQ(back, MEDIATYPE_Stream);
    // In turn: empty, no braces, a digit that is not hexadecimal, and a hyphen one place late. The
    // last two keep the right length of 38, so a length check alone would not catch them.
    for (const char16_t* bad :
         {u"", u"E436EB83-524F-11CE-9F53-0020AF0BA770", u"{E436EB83-524F-11CE-9F53-0020AF0BA77G}",
          u"{E436EB83-524F-11CE-9F530-020AF0BA770}"}) {
        EXPECT_EQ(CLSIDFromString(bad, &back), E_INVALIDARG);
    }
}

TEST(Guid, WindowsMemoryLayoutAndFourccSubtypes) {
    // Data1..Data3 are little-endian integers in memory; Data4 is a byte array.
    const BYTE* b = reinterpret_cast<const BYTE*>(&MEDIATYPE_Stream);
    const BYTE expected[16] = {0x83, 0xEB, 0x36, 0xE4, 0x4F, 0x52, 0xCE, 0x11,
                               0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70};
    EXPECT_EQ(0, memcmp(b, expected, 16));
    EXPECT_EQ(GuidToString(MEDIATYPE_Video), "{73646976-0000-0010-8000-00AA00389B71}");
    // Data1 holds the four characters lowest byte first: A, V, C, 1 are 41 56 43 31 in memory,
    // which prints as 31435641.
    EXPECT_EQ(GuidToString(MEDIASUBTYPE_AVC1), "{31435641-0000-0010-8000-00AA00389B71}");
    EXPECT_TRUE(IsFourccSubtype(MEDIASUBTYPE_YUY2));
    EXPECT_FALSE(IsFourccSubtype(MEDIASUBTYPE_RGB24));
}

TEST(WideText, Utf8RoundTripIncludingSurrogatesAndBadInput) {
    const std::string text = "Pass w\xC3\xB6rd \xE2\x82\xAC \xF0\x9F\x8E\xB5";
    WString wide = Utf8ToWide(text);
    EXPECT_EQ(wide, u"Pass w\u00F6rd \u20AC \U0001F3B5");
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              u"a\uFFFDb");
    // A cut-off three-byte sequence gives one replacement character for each stray byte, here two.
    EXPECT_EQ(Utf8ToWide("\xE2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(WideToUtf8(WString(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}
