// The filter module as a host sees it: loaded by path, driven through its four exports,
// its class factories and what it leaves in the registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/com_holder.h"
#include "platform/dialog_terminal.h"
#include "platform/filtermapper.h"
#include "platform/ibasefilter.h"
#include "platform/ifiltergraph.h"
#include "platform/ifiltermapper2.h"
#include "platform/ipersist.h"
#include "platform/ipin.h"
#include "platform/mediaguids.h"
#include "platform/module_loader.h"
#include "platform/registry.h"
#include "platform/stockclasses.h"
#include "support/scoped_registry.h"
#include "support/stream_source_filter.h"

#ifndef TALVERN_FILTER_MODULE_PATH
#error "the module tests need TALVERN_FILTER_MODULE_PATH"
#endif

namespace {

// Loads the built filter module afresh for each test and calls it only through the entry points
// found by name, as COM would. The fixture holds the module handle, the four entry points and a
// ScopedRegistry; the tests get class factories from it, create filters, and watch reference
// counts and DllCanUnloadNow. The registration tests call the register entry and then read the
// keys back through the small registry helpers at the top. Objects taken from the module have to
// be released before the fixture frees it.
WString Text(REFGUID guid) {
    // A GUID in braces takes 38 characters and the terminating zero the 39th; with a shorter
    // buffer StringFromGUID2 fails.
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return text;
}

const WString kStreamTypeKey = WSTR("Media Type\\") + Text(MEDIATYPE_Stream);
// Built from the constant above, so it must stay below it: globals in one file are initialised in
// order of definition.
const WString kCheckBytesKey = kStreamTypeKey + WSTR("\\") + Text(MEDIASUBTYPE_EncryptedStream);

// Any failure to open counts as missing, not only an absent key.
bool KeyExists(const WString& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A value's bytes and type, or nothing when the key or value is missing.
std::optional<std::vector<BYTE>> Value(const WString& path, LPCWSTR name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    DWORD kind = 0;
    std::optional<std::vector<BYTE>> bytes;
    // The first query passes no buffer and learns just the type and size; the second fetches the
    // bytes into a buffer of that size. A value that exists but is empty gives an empty vector,
    // not a missing result.
    if (RegQueryValueExW(key, name, nullptr, &kind, nullptr, &size) == ERROR_SUCCESS) {
        bytes.emplace(size);
        if (RegQueryValueExW(key, name, nullptr, &kind, bytes->data(), &size) != ERROR_SUCCESS)
            bytes.reset();
    }
    RegCloseKey(key);
    // Not reached when the key cannot be opened, so the caller's variable then keeps its old
    // content; StringValue starts it at 0 for that reason.
    if (type != nullptr) *type = kind;
    return bytes;
}

// A null name reads the key's default value. Values of a type other than REG_SZ count as missing,
// so a wrong type fails the comparison too.
std::optional<WString> StringValue(const WString& path, LPCWSTR name) {
    DWORD type = 0;
    std::optional<std::vector<BYTE>> bytes = Value(path, name, &type);
    if (!bytes || type != REG_SZ) return {};
    // The size from the registry is in bytes and may include the terminator: "Both" stored with
    // its zero is 10 bytes, 5 characters, and 4 after the trimming below.
    WString text(reinterpret_cast<const WCHAR*>(bytes->data()), bytes->size() / sizeof(WCHAR));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// The mapper's record of a filter filed under the default category.
std::optional<MapperFilterData> MappedData(REFCLSID filter) {
    const WString path =
        WSTR("CLSID\\") + Text(CLSID_LegacyAmFilterCategory) + WSTR("\\Instance\\") + Text(filter);
    std::optional<std::vector<BYTE>> bytes = Value(path, WSTR("FilterData"));
    if (!bytes) return {};
    return DecodeFilterData(*bytes);
}

// The registry_ member is constructed before SetUp and destroyed after TearDown, so it is in force
// for the module's whole stay in memory.
class FilterModule : public ::testing::Test {
  protected:
    using ClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
    using PlainEntry = HRESULT (*)();

    void SetUp() override {
        module_ = LoadLibraryW(Utf8ToWide(TALVERN_FILTER_MODULE_PATH).c_str());
        ASSERT_NE(module_, nullptr) << "last error " << GetLastError();
        getClassObject_ =
            reinterpret_cast<ClassObjectEntry>(GetProcAddress(module_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<PlainEntry>(GetProcAddress(module_, "DllCanUnloadNow"));
        register_ = reinterpret_cast<PlainEntry>(GetProcAddress(module_, "DllRegisterServer"));
        unregister_ = reinterpret_cast<PlainEntry>(GetProcAddress(module_, "DllUnregisterServer"));
        // A missing export ends the test here, so the bodies call the pointers without checking
        // them.
        ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, so the handle may still be
        // null. Holders local to a test body are already gone by now, which matters because their
        // Release runs code inside the module.
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // The holder takes over the reference the call returned. A helper that returns a value cannot
    // use ASSERT, so a failure is only recorded here and callers check the holder before using it.
    ComHolder<IClassFactory> Factory(REFCLSID clsid) {
        void* factory = nullptr;
        EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, &factory), S_OK);
        return ComHolder<IClassFactory>(static_cast<IClassFactory*>(factory));
    }

    ScopedRegistry registry_;
    HMODULE module_ = nullptr;
    ClassObjectEntry getClassObject_ = nullptr;
    PlainEntry canUnloadNow_ = nullptr;
    PlainEntry register_ = nullptr;
    PlainEntry unregister_ = nullptr;
};

// An outer object for aggregation that only counts its references: the inner object
// must hand every delegated AddRef/Release to it.
class CountingOuter : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // With only IUnknown on offer, any other interface a test obtains must have come from the
        // inner object.
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the object is a local of the test; its initial count of
    // 1 stands for that owner.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

}  // namespace

TEST_F(FilterModule, ClassObjectsAreOfferedOnlyForKnownClassesAndFactoryInterfaces) {
    const GUID unknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    // The interface is judged before the class: an unknown class with a bad interface
    // answers E_NOINTERFACE, not CLASS_E_CLASSNOTAVAILABLE.
    const Case cases[] = {
        {"unknown class", &unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"unknown class, IUnknown", &unknownClass, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
        {"unknown class, bad interface", &unknownClass, &IID_IBaseFilter, E_NOINTERFACE},
        {"muxer, bad interface", &CLSID_EncryptMuxer, &IID_IBaseFilter, E_NOINTERFACE},
        {"demuxer, IUnknown", &CLSID_EncryptDemuxer, &IID_IUnknown, S_OK},
        {"muxer, IClassFactory", &CLSID_EncryptMuxer, &IID_IClassFactory, S_OK},
    };
    for (const Case& c : cases) {
        // Starts as a non-null junk value, so the null check below proves that a refused call
        // cleared the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject_(*c.clsid, *c.iid, &object), c.expected) << c.what;
        if (c.expected == S_OK) {
            ASSERT_NE(object, nullptr) << c.what;
            // Release returns the remaining count, so zero means the caller was handed exactly one
            // reference.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u) << c.what << ": one reference";
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }
    EXPECT_EQ(getClassObject_(CLSID_EncryptMuxer, IID_IClassFactory, nullptr), E_POINTER);
}

// Checks that the two class ids are not crossed over: the created filter must report the id it was
// asked for and own the pins of that filter. The demuxer is asked only for its input, as nothing
// is connected to it.
TEST_F(FilterModule, EachFactoryCreatesItsFilterWithItsPins) {
    struct Case {
        const CLSID* clsid;
        std::vector<const char16_t*> pins;
    };
    for (const Case& c : {Case{&CLSID_EncryptMuxer, {u"Input 1", u"Output"}},
                          Case{&CLSID_EncryptDemuxer, {u"Input"}}}) {
        ComHolder<IClassFactory> factory = Factory(*c.clsid);
        ASSERT_TRUE(factory);
        void* object = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &object), S_OK);
        ComHolder<IBaseFilter> filter(static_cast<IBaseFilter*>(object));

        void* persist = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IPersist, &persist), S_OK);
        // Cleared first, so that a GetClassID that writes nothing fails the comparison.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(static_cast<IPersist*>(persist)->GetClassID(&clsid), S_OK);
        static_cast<IPersist*>(persist)->Release();
        EXPECT_EQ(clsid, *c.clsid);

        for (const char16_t* name : c.pins) {
            IPin* pin = nullptr;
            EXPECT_EQ(filter->FindPin(name, &pin), S_OK) << WideToUtf8(name);
            // FindPin hands out a reference of its own, which has to be given back or the filter's
            // count never returns to zero.
            if (pin != nullptr) pin->Release();
        }
    }
}

TEST_F(FilterModule, CreateInstanceFollowsTheAggregationRules) {
    ComHolder<IClassFactory> factory = Factory(CLSID_EncryptMuxer);
    ASSERT_TRUE(factory);
    CountingOuter outer;

    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);

    // Refused before anything is made: with only the factory alive the module could
    // still unload once the factory goes.
    void* object = reinterpret_cast<void*>(1);
    // An aggregated object may be requested only as IUnknown, since the outer object needs the
    // inner's own, non-delegating one.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    factory.reset();
    // With the factory released, S_OK shows that the refused call left no filter behind, and the
    // untouched outer count shows that it took no reference either.
    EXPECT_EQ(canUnloadNow_(), S_OK);
    EXPECT_EQ(outer.refs, 1u);

    factory = Factory(CLSID_EncryptMuxer);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
    auto* inner = static_cast<IUnknown*>(object);

    // Interfaces other than IUnknown come from the inner object but count on the outer.
    void* filter = nullptr;
    // Taken after creation, so the checks measure only the calls that follow and do not depend on
    // what creation did to the outer count.
    const ULONG before = outer.refs;
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, &filter), S_OK);
    EXPECT_EQ(outer.refs, before + 1);
    void* outerSeen = nullptr;
    // Asking the filter interface for IUnknown must lead to the outer object, so that a client
    // sees one identity whichever interface it holds. This adds a second outer reference.
    ASSERT_EQ(static_cast<IBaseFilter*>(filter)->QueryInterface(IID_IUnknown, &outerSeen), S_OK);
    EXPECT_EQ(outerSeen, static_cast<IUnknown*>(&outer))
        << "the delegating side answers for the outer object";
    // Both references were counted on the outer object, so these two releases bring it from before
    // + 2 back to before.
    static_cast<IUnknown*>(outerSeen)->Release();
    static_cast<IBaseFilter*>(filter)->Release();
    EXPECT_EQ(outer.refs, before);

    factory.reset();
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "the inner object is alive";
    // This pointer is the inner object's non-delegating IUnknown, so its Release works on the
    // inner count; reaching zero destroys the filter and lets the module unload.
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

// Three things hold the module in turn: a factory, a filter and a server lock. They are removed
// one by one, so that the last S_FALSE can come only from the lock.
TEST_F(FilterModule, CanUnloadOnlyWithoutObjectsOrServerLocks) {
    EXPECT_EQ(canUnloadNow_(), S_OK);
    ComHolder<IClassFactory> factory = Factory(CLSID_EncryptDemuxer);
    ASSERT_TRUE(factory);
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a live factory";

    void* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, &object), S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a live filter and a lock";
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE) << "a server lock alone";

    factory = Factory(CLSID_EncryptDemuxer);
    // The lock is undone through a different factory than the one that set it: the count belongs
    // to the module, not to a factory object.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(FilterModule,
       RegistrationWritesClassesCheckBytesAndMapperEntriesAndUnregistrationRemovesThem) {
    ASSERT_EQ(register_(), S_OK);

    struct Filter {
        const CLSID* clsid;
        const char16_t* name;
        DWORD merit;
    };
    const Filter filters[] = {{&CLSID_EncryptDemuxer, u"Talvern Demux Filter", MERIT_NORMAL},
                              {&CLSID_EncryptMuxer, u"Talvern Muxer Filter", MERIT_DO_NOT_USE}};
    for (const Filter& f : filters) {
        const WString key = WSTR("CLSID\\") + Text(*f.clsid);
        EXPECT_EQ(StringValue(key, nullptr), WString(f.name));
        // The registered server path must equal the path the module was loaded from, as that is
        // what COM will load.
        EXPECT_EQ(StringValue(key + WSTR("\\InprocServer32"), nullptr),
                  Utf8ToWide(TALVERN_FILTER_MODULE_PATH));
        EXPECT_EQ(StringValue(key + WSTR("\\InprocServer32"), WSTR("ThreadingModel")),
                  WString(u"Both"));
        std::optional<MapperFilterData> data = MappedData(*f.clsid);
        ASSERT_TRUE(data) << WideToUtf8(f.name);
        EXPECT_EQ(data->merit, f.merit);
    }
    // The pattern reads as offset 0, length 4 and the bytes 51 56 4C 54, which are the letters Q V
    // L T that the graph test below puts at the start of its stream.
    EXPECT_EQ(StringValue(kCheckBytesKey, WSTR("0")), WString(u"0,4,,51564C54"));
    EXPECT_EQ(StringValue(kCheckBytesKey, WSTR("Source Filter")), Text(CLSID_AsyncReader));

    EXPECT_TRUE(MappedData(CLSID_EncryptMuxer)->pins.empty());
    // The loop above has already stopped the test if either record is missing, so the results are
    // dereferenced without a check.
    const MapperFilterData demux = *MappedData(CLSID_EncryptDemuxer);
    ASSERT_EQ(demux.pins.size(), 1u);
    EXPECT_FALSE(demux.pins[0].IsOutput());
    EXPECT_EQ(demux.pins[0].flags, 0u) << "not rendered, not zero or many instances";
    ASSERT_EQ(demux.pins[0].types.size(), 2u);
    EXPECT_EQ(demux.pins[0].types[0].major, MEDIATYPE_Stream);
    // A null minor type stands for any subtype, which is why the search below for an encrypted
    // stream can match this entry.
    EXPECT_EQ(demux.pins[0].types[0].minor, GUID_NULL);
    EXPECT_EQ(demux.pins[0].types[1].major, MEDIASUBTYPE_EncryptedStream);
    EXPECT_EQ(demux.pins[0].types[1].minor, GUID_NULL);

    // What graph building sees for an encrypted stream: the demultiplexer only.
    const std::vector<MappedFilter> found =
        FindFiltersAccepting({{MEDIATYPE_Stream, MEDIASUBTYPE_EncryptedStream}}, MERIT_DO_NOT_USE);
    bool demuxFound = false;
    // Other registered filters may accept a stream as well, so the list is searched for the
    // demuxer rather than compared as a whole.
    for (const MappedFilter& f : found) {
        EXPECT_NE(f.clsid, CLSID_EncryptMuxer);
        demuxFound = demuxFound || f.clsid == CLSID_EncryptDemuxer;
    }
    EXPECT_TRUE(demuxFound);

    // The second registration runs over existing keys; the single unregistration after it must
    // still remove everything.
    ASSERT_EQ(register_(), S_OK) << "registering again replaces the entries";
    ASSERT_EQ(unregister_(), S_OK);
    EXPECT_FALSE(KeyExists(kCheckBytesKey));
    // Unregistration may delete only the subkey the module added, because other stream types are
    // registered under the same parent.
    EXPECT_TRUE(KeyExists(kStreamTypeKey)) << "the system's own key stays";
    for (const Filter& f : filters) {
        EXPECT_FALSE(KeyExists(WSTR("CLSID\\") + Text(*f.clsid)));
        EXPECT_FALSE(MappedData(*f.clsid));
    }
    EXPECT_EQ(unregister_(), S_OK) << "nothing left to remove";
}

TEST_F(FilterModule, FiltersRegisterEvenWithoutTheStreamMediaTypeKey) {
    // Makes sure the key is there to begin with, so that its later absence is due to the deletion
    // and to registration not recreating it.
    ASSERT_TRUE(KeyExists(kStreamTypeKey));
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, kStreamTypeKey.c_str()), ERROR_SUCCESS);
    // The missing parent key must not turn into an error, or the class and mapper entries would be
    // lost along with the check bytes.
    EXPECT_EQ(register_(), S_OK);
    EXPECT_FALSE(KeyExists(kStreamTypeKey)) << "the check bytes go only under the system's key";
    EXPECT_TRUE(MappedData(CLSID_EncryptDemuxer));
    EXPECT_TRUE(MappedData(CLSID_EncryptMuxer));
}

TEST_F(FilterModule, GraphBuildingNeverInsertsTheMuxer) {
    // Both filters have to be registered first; otherwise the muxer would be absent from the graph
    // simply because nobody could find it.
    ASSERT_EQ(register_(), S_OK);
    void* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               &object),
              S_OK);
    ComHolder<IGraphBuilder> graph(static_cast<IGraphBuilder*>(object));

    // A stream with the magic, so that the demultiplexer is tried and the muxer would
    // be the only other candidate for a stream input.
    std::vector<BYTE> bytes(4096, 0);
    // Only these four bytes are set and the remaining 4092 are zero, so there is no movie to play.
    // The result of Render is therefore ignored, and only the filters left in the graph are
    // judged.
    bytes[0] = 'Q', bytes[1] = 'V', bytes[2] = 'L', bytes[3] = 'T';
    StreamSourceFilter* source = StreamSourceFilter::Create(bytes, u"movie.mp4");
    ASSERT_EQ(graph->AddFilter(source, u"source"), S_OK);
    // No terminal to ask for the password on: the demultiplexer must not wait for one.
    SetDialogTerminal("/nonexistent/tty");
    (void)graph->Render(source->Output());
    SetDialogTerminal(nullptr);

    IEnumFilters* filters = nullptr;
    ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
    IBaseFilter* filter = nullptr;
    // Asking for one filter at a time allows a null fetched count. Each filter returned carries a
    // reference that the loop gives back.
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        CLSID clsid = GUID_NULL;
        (void)filter->GetClassID(&clsid);
        EXPECT_NE(clsid, CLSID_EncryptMuxer);
        filter->Release();
    }
    filters->Release();
    // Drops the test's own reference; the graph took one in AddFilter and releases it when its
    // holder goes out of scope.
    source->Release();
}
