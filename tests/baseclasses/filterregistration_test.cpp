/*
 * Checks that registering a table of class templates writes the expected registry entries, that a
 * filter lookup then works from them, and that unregistering removes those entries and no others.
 * The same table drives both directions, and the expected keys are built from its class ids. Each
 * test creates its ScopedRegistry before the first registry call.
 */
#include <gtest/gtest.h>

#include "baseclasses/filterregistration.h"
#include "platform/filtermapper.h"
#include "platform/mediaguids.h"
#include "platform/registryvalues.h"
#include "support/scoped_registry.h"

namespace {

constexpr CLSID kReader = {0xA1A1A1A1, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr CLSID kWriter = {0xB2B2B2B2, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr CLSID kPlain = {0xC3C3C3C3, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

// The null subtype acts as a wildcard: the lookup below asks for AVC1 streams and still finds the
// reader.
const AMOVIESETUP_MEDIATYPE kReaderTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kReaderPins[] = {{const_cast<LPWSTR>(u"Input"), FALSE, FALSE, FALSE, FALSE,
                                        &GUID_NULL, nullptr, 1, kReaderTypes}};
const AMOVIESETUP_FILTER kReaderSetup = {&kReader, u"Reader", MERIT_NORMAL, 1, kReaderPins};
const AMOVIESETUP_FILTER kWriterSetup = {&kWriter, u"Writer", MERIT_DO_NOT_USE, 0, nullptr};

// The tests register classes but create no objects, so a factory that returns null is enough.
CUnknown* CALLBACK CreateNothing(LPUNKNOWN, HRESULT*) {
    return nullptr;
}

// The three entries cover a filter with a pin, a filter without pins, and a class with no filter
// setup at all.
const CFactoryTemplate kTemplates[] = {
    {u"Reader", &kReader, CreateNothing, nullptr, &kReaderSetup},
    {u"Writer", &kWriter, CreateNothing, nullptr, &kWriterSetup},
    {u"Plain", &kPlain, CreateNothing, nullptr, nullptr},
};

WString ClassKey(REFCLSID clsid) {
    return u"CLSID\\" + Utf8ToWide(GuidToString(clsid));
}
WString LegacyInstance(REFCLSID clsid) {
    return u"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" +
           Utf8ToWide(GuidToString(clsid));
}

}  // namespace

TEST(FilterRegistration, RegistersClassKeysAndFiltersAndRemovesExactlyThem) {
    ScopedRegistry registry;
    // An entry that belongs to another class, which must survive the removal below.
    ASSERT_EQ(
        WriteRegString(u"CLSID\\{00000000-0000-0000-0000-000000000001}", u"", u"someone else's"),
        ERROR_SUCCESS);
    for (int round = 0; round < 2; ++round) {  // registering again replaces, it does not add
        ASSERT_EQ(AMovieRegisterTemplates(u"/opt/talvern/libmodule.so", kTemplates, 3, TRUE), S_OK);
    }
    for (const CFactoryTemplate& t : kTemplates) {
        EXPECT_EQ(ReadRegString(ClassKey(*t.m_ClsID), u""), t.m_Name);
        EXPECT_EQ(ReadRegString(ClassKey(*t.m_ClsID) + u"\\InprocServer32", u""),
                  u"/opt/talvern/libmodule.so");
        EXPECT_EQ(ReadRegString(ClassKey(*t.m_ClsID) + u"\\InprocServer32", u"ThreadingModel"),
                  u"Both");
    }
    // The writer is listed as a filter despite its merit, while the plain class, having no setup
    // data, gets class keys alone.
    EXPECT_EQ(ReadRegString(LegacyInstance(kWriter), u"FriendlyName"), u"Writer");
    EXPECT_EQ(ReadRegString(LegacyInstance(kPlain), u"FriendlyName"), std::nullopt);

    // Graph building sees the reader for any stream, never the do-not-use writer.
    std::vector<MappedFilter> found =
        FindFiltersAccepting({{MEDIATYPE_Stream, MEDIASUBTYPE_AVC1}}, 0);
    // A single match also shows that the second round did not leave a duplicate.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].clsid, kReader);
    EXPECT_EQ(found[0].data.merit, MERIT_NORMAL);

    // Removal works from the class ids, so it needs no module path.
    ASSERT_EQ(AMovieRegisterTemplates(nullptr, kTemplates, 3, FALSE), S_OK);
    for (const CFactoryTemplate& t : kTemplates)
        EXPECT_EQ(ReadRegString(ClassKey(*t.m_ClsID), u""), std::nullopt);
    EXPECT_EQ(ReadRegString(LegacyInstance(kReader), u"FriendlyName"), std::nullopt);
    EXPECT_EQ(ReadRegString(u"CLSID\\{00000000-0000-0000-0000-000000000001}", u""),
              u"someone else's");
    // Nothing left to remove is not an error.
    EXPECT_EQ(AMovieRegisterTemplates(nullptr, kTemplates, 3, FALSE), S_OK);
}

TEST(FilterRegistration, ModuleHandleGivesTheRegisteredServerPath) {
    ScopedRegistry registry;
    ASSERT_EQ(AMovieDllRegisterServer2(nullptr, kTemplates, 1, TRUE), S_OK);  // null: this program
    std::optional<WString> path = ReadRegString(ClassKey(kReader) + u"\\InprocServer32", u"");
    ASSERT_TRUE(path.has_value());
    // The full path depends on where the program was built, so the test checks that it is absolute
    // and contains the program's name.
    EXPECT_EQ(path->front(), u'/');
    EXPECT_NE(path->find(u"test_baseclasses"), WString::npos);
    // A handle that belongs to no loaded module gives no path, so registration has to fail.
    EXPECT_TRUE(
        FAILED(AMovieDllRegisterServer2(reinterpret_cast<HMODULE>(0x10), kTemplates, 1, TRUE)));
    EXPECT_EQ(AMovieDllRegisterServer2(nullptr, kTemplates, 1, FALSE), S_OK);
}
