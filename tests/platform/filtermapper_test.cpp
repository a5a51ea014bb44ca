/*
 * Registers filters through the COM filter mapper and checks which of them a search by media type
 * and minimum merit returns, and in what order. Registration goes through IFilterMapper2 while the
 * search is the free function FindFiltersAccepting, so the registry is the state that joins them,
 * and a ScopedRegistry must exist before a test touches it. The last test works on the stored
 * binary form directly, encoding and decoding it and then feeding damaged bytes to the decoder and
 * the search.
 */
#include <gtest/gtest.h>

#include "platform/cocreate.h"
#include "platform/filtermapper.h"
#include "platform/mediaguids.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "support/scoped_registry.h"

namespace {

constexpr CLSID kLow = {0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
constexpr CLSID kHigh = {0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID kAnyStream = {0x33333333, 0, 0, {3, 0, 0, 0, 0, 0, 0, 3}};
constexpr CLSID kCategory = {0x44444444, 0, 0, {4, 0, 0, 0, 0, 0, 0, 4}};

// The caller owns the returned reference and must release it. A failed creation is recorded
// without ending the test, and null is returned.
IFilterMapper2* NewMapper() {
    IFilterMapper2* mapper = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    return mapper;
}

// A version 2 record with one input pin of the given type.
HRESULT RegisterInput(IFilterMapper2* mapper, REFCLSID clsid, const char16_t* name, DWORD merit,
                      const GUID* major, const GUID* minor, const CLSID* category = nullptr) {
    REGPINTYPES type{major, minor};
    // Zeroed, so the output flag is clear and the pin counts as an input. The type, pin and record
    // are locals that point at one another, valid only until this function returns.
    REGFILTERPINS2 pin{};
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    REGFILTER2 record{};
    record.dwVersion = 2;
    record.dwMerit = merit;
    record.cPins2 = 1;
    record.rgPins2 = &pin;
    return mapper->RegisterFilter(clsid, name, nullptr, category, nullptr, &record);
}

// Keeps the order of the search result, so a comparison with a list also checks the ranking.
std::vector<CLSID> Found(const GUID& major, const GUID& minor, DWORD minMerit) {
    std::vector<CLSID> ids;
    for (const MappedFilter& f : FindFiltersAccepting({{major, minor}}, minMerit))
        ids.push_back(f.clsid);
    return ids;
}

}  // namespace

TEST(FilterMapper, MatchesByTypeWithWildcardsInMeritOrder) {
    ScopedRegistry registry;
    IFilterMapper2* mapper = NewMapper();
    ASSERT_NE(mapper, nullptr);
    ASSERT_EQ(
        RegisterInput(mapper, kLow, u"Low", MERIT_UNLIKELY, &MEDIATYPE_Video, &MEDIASUBTYPE_H264),
        S_OK);
    ASSERT_EQ(RegisterInput(mapper, kHigh, u"High", MERIT_PREFERRED, &MEDIATYPE_Video, nullptr),
              S_OK);
    ASSERT_EQ(RegisterInput(mapper, kAnyStream, u"Any stream", MERIT_NORMAL, &MEDIATYPE_Stream,
                            &GUID_NULL),
              S_OK);

    // Low names H264 exactly and High's null subtype takes any, so both match. High comes first on
    // merit although it was registered second.
    EXPECT_EQ(Found(MEDIATYPE_Video, MEDIASUBTYPE_H264, 0), (std::vector<CLSID>{kHigh, kLow}));
    EXPECT_EQ(Found(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 0), std::vector<CLSID>{kHigh});
    // Low's MERIT_UNLIKELY is below the minimum, which leaves High alone.
    EXPECT_EQ(Found(MEDIATYPE_Video, MEDIASUBTYPE_H264, MERIT_NORMAL), std::vector<CLSID>{kHigh});
    // A registered GUID_NULL is a wildcard just as a null pointer is.
    EXPECT_EQ(Found(MEDIATYPE_Stream, MEDIASUBTYPE_AVC1, 0), std::vector<CLSID>{kAnyStream});
    EXPECT_TRUE(Found(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, 0).empty());

    // The minimum is inclusive: High has exactly MERIT_PREFERRED and is still found.
    std::vector<MappedFilter> high =
        FindFiltersAccepting({{MEDIATYPE_Video, GUID_NULL}}, MERIT_PREFERRED);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].name, u"High");

    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, kHigh), S_OK);
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, kHigh),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Found(MEDIATYPE_Video, MEDIASUBTYPE_H264, 0), std::vector<CLSID>{kLow});
    mapper->Release();
}

TEST(FilterMapper, OutputPinsAndUnsearchedCategoriesDoNotMatch) {
    ScopedRegistry registry;
    IFilterMapper2* mapper = NewMapper();
    // Version 1 record: an output pin only, as a source registers itself.
    REGPINTYPES type{&MEDIATYPE_Stream, nullptr};
    REGFILTERPINS pin{};
    pin.strName = const_cast<LPWSTR>(u"Output");
    pin.bOutput = TRUE;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    REGFILTER2 record{};
    // The version selects which members are read: cPins and rgPins for 1, cPins2 and rgPins2 for
    // 2.
    record.dwVersion = 1;
    record.dwMerit = MERIT_NORMAL;
    record.cPins = 1;
    record.rgPins = &pin;
    ASSERT_EQ(mapper->RegisterFilter(kLow, u"Source", nullptr, nullptr, nullptr, &record), S_OK);
    EXPECT_TRUE(Found(MEDIATYPE_Stream, GUID_NULL, 0).empty());

    // A category is searched once it is listed above MERIT_DO_NOT_USE.
    ASSERT_EQ(RegisterInput(mapper, kHigh, u"In category", MERIT_NORMAL, &MEDIATYPE_Audio, nullptr,
                            &kCategory),
              S_OK);
    EXPECT_TRUE(Found(MEDIATYPE_Audio, GUID_NULL, 0).empty());
    ASSERT_EQ(mapper->CreateCategory(kCategory, MERIT_DO_NOT_USE, u"Hidden"), S_OK);
    EXPECT_TRUE(Found(MEDIATYPE_Audio, GUID_NULL, 0).empty());
    // Creating a category again replaces its merit instead of failing, and the filter appears
    // without being registered anew.
    ASSERT_EQ(mapper->CreateCategory(kCategory, MERIT_NORMAL, u"Searched"), S_OK);
    EXPECT_EQ(Found(MEDIATYPE_Audio, GUID_NULL, 0), std::vector<CLSID>{kHigh});

    EXPECT_EQ(mapper->RegisterFilter(kLow, u"x", nullptr, nullptr, nullptr, nullptr), E_POINTER);
    // This record was accepted above, so the changed version is what gets it refused.
    record.dwVersion = 3;
    EXPECT_EQ(mapper->RegisterFilter(kLow, u"x", nullptr, nullptr, nullptr, &record), E_INVALIDARG);
    mapper->Release();
}

TEST(FilterMapper, FilterDataRoundTripsAndRefusesDamagedBytes) {
    MapperFilterData data;
    data.merit = MERIT_NORMAL;
    MapperPin in;
    in.types = {{MEDIATYPE_Stream, GUID_NULL}, {kCategory, GUID_NULL}};
    in.category = kCategory;
    MapperPin out;
    out.flags = REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY;
    out.mediums = {REGPINMEDIUM{kHigh, 7, 9}};
    data.pins = {in, out};
    std::vector<BYTE> bytes = EncodeFilterData(data);
    std::optional<MapperFilterData> back = DecodeFilterData(bytes);
    ASSERT_TRUE(back.has_value());
    // Comparing the encoded bytes covers every stored field at once; the two checks below then
    // confirm that values landed in the right pin.
    EXPECT_EQ(EncodeFilterData(*back), bytes);
    EXPECT_EQ(back->pins[0].types[1].major, kCategory);
    EXPECT_EQ(back->pins[1].mediums[0].dw2, 9u);

    std::vector<BYTE> trailing = bytes;
    trailing.push_back(0);
    // A decoder that reserved storage by this count before checking it against the remaining
    // length would ask for billions of pins.
    std::vector<BYTE> hugeCount = bytes;
    hugeCount[8] = 0xFF;  // pin count 0xFF000002 with a few hundred bytes behind it
    hugeCount[11] = 0xFF;
    std::vector<BYTE> otherLayout = bytes;
    otherLayout[0] = 1;
    // The length must fit exactly: one byte too few and one byte too many are refused alike, as is
    // empty input.
    for (const std::vector<BYTE>& bad :
         {std::vector<BYTE>{}, std::vector<BYTE>(bytes.begin(), bytes.end() - 1), trailing,
          hugeCount, otherLayout}) {
        EXPECT_FALSE(DecodeFilterData(bad).has_value()) << bad.size();
    }
    // A damaged entry in the registry is skipped, not trusted.
    ScopedRegistry registry;
    // The entry is written by hand because the mapper would only store well-formed data. Its CLSID
    // is valid and its first pin names MEDIATYPE_Stream, so an empty result shows that the damaged
    // data ruled it out.
    WString key =
        u"CLSID\\" + Utf8ToWide(GuidToString(CLSID_LegacyAmFilterCategory)) + u"\\Instance\\x";
    ASSERT_EQ(WriteRegValue(key, u"FilterData", REG_BINARY, hugeCount), ERROR_SUCCESS);
    ASSERT_EQ(WriteRegString(key, u"CLSID", Utf8ToWide(GuidToString(kLow))), ERROR_SUCCESS);
    EXPECT_TRUE(Found(MEDIATYPE_Stream, GUID_NULL, 0).empty());
}
