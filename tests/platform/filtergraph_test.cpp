/*
 * Tests the filter graph: its list of named filters, rendering a file, and connecting two pins
 * through a filter it finds itself. The rendering and connecting tests put candidates in the
 * filter mapper with chosen merits and register class factories in the process, so that the graph
 * creates them through the normal COM route. The factories count their calls, which shows which
 * candidates were tried as well as which one ended up in the graph. Registrations have to be in
 * place before the graph is asked to render or connect.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/cocreate.h"
#include "platform/comobject.h"
#include "platform/filtermapper.h"
#include "platform/ifilesinkfilter.h"
#include "platform/ifiltergraph.h"
#include "platform/mediaguids.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "support/counting_source.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"
#include "support/test_pins.h"

namespace {

constexpr GUID kSealedSubtype = {
    0x7A1E0001, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
constexpr CLSID kBrokenClass = {
    0x7A1E0002, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

WString Text(REFGUID g) {
    return Utf8ToWide(GuidToString(g));
}

// The caller owns the returned reference; on failure the result is null and the test has already
// been marked as failed.
IGraphBuilder* NewGraph() {
    IGraphBuilder* graph = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    return graph;
}

IBaseFilter* NewFilter(REFCLSID clsid) {
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    return filter;
}

// Registers a filter with a single pin that takes one media type. The pin's flags stay zero, so it
// is not marked as an output. The record points to locals, so they are valid only during the
// mapper call. A failing ASSERT here leaves only this helper; the calling test goes on.
void RegisterInput(REFCLSID clsid, const char16_t* name, DWORD merit, const GUID& major,
                   const GUID& minor) {
    REGPINTYPES type{&major, &minor};
    REGFILTERPINS2 pin{};
    pin.nMediaTypes = 1;
    pin.lpMediaType = &type;
    REGFILTER2 record{};
    // Version 2 selects the cPins2 and rgPins2 members of the record.
    record.dwVersion = 2;
    record.dwMerit = merit;
    record.cPins2 = 1;
    record.rgPins2 = &pin;
    ASSERT_EQ(MapperRegisterFilter(clsid, name, nullptr, nullptr, &record), S_OK);
}

// A class whose objects cannot be created, and that counts the attempts.
class RefusingFactory : public ComObject<IClassFactory> {
  public:
    // Fails after counting, so that a test can tell a candidate that was tried and skipped from
    // one that was never tried.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
        ++attempts;
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    int attempts = 0;

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
};

// Lists the names in the order the graph enumerates them, which the tests compare exactly.
std::vector<WString> FilterNames(IGraphBuilder* graph) {
    std::vector<WString> names;
    IEnumFilters* e = nullptr;
    EXPECT_EQ(graph->EnumFilters(&e), S_OK);
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo hands out the graph with a reference added. Left unreleased, it would
        // keep the graph alive after the test lets go of it.
        if (info.pGraph != nullptr) info.pGraph->Release();
        names.emplace_back(info.achName);
        f->Release();
    }
    e->Release();
    return names;
}

}  // namespace

TEST(FilterGraph, AddsFindsAndRemovesFiltersByUniqueName) {
    ScopedRegistry registry;
    IGraphBuilder* graph = NewGraph();
    IBaseFilter* a = NewFilter(CLSID_FileWriter);
    IBaseFilter* b = NewFilter(CLSID_FileWriter);
    EXPECT_EQ(graph->AddFilter(a, u"Writer"), S_OK);
    // A taken name is no failure: the filter is added under a changed name, Writer 0001, and a
    // success code tells the caller so.
    EXPECT_EQ(graph->AddFilter(b, u"Writer"), VFW_S_DUPLICATE_NAME);
    // The same object cannot be added twice, even under a new name.
    EXPECT_EQ(graph->AddFilter(a, u"Again"), E_INVALIDARG);
    EXPECT_EQ(FilterNames(graph), (std::vector<WString>{u"Writer", u"Writer 0001"}));
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(u"Writer 0001", &found), S_OK);
    EXPECT_EQ(found, b);
    found->Release();
    EXPECT_EQ(graph->FindFilterByName(u"Nobody", &found), VFW_E_NOT_FOUND);
    FILTER_INFO info{};
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_NE(info.pGraph, nullptr);  // the filter knows its graph
    info.pGraph->Release();
    EXPECT_EQ(graph->RemoveFilter(b), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b), VFW_E_NOT_FOUND);
    // Removal has to clear the filter's link to the graph, while the filter itself lives on
    // through the test's reference.
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(FilterNames(graph), std::vector<WString>{u"Writer"});
    a->Release();
    b->Release();
    graph->Release();
}

TEST(FilterGraph, RenderFileChoosesSourceByCheckBytesAndFiltersByMerit) {
    ScopedRegistry registry;
    WString typeKey = u"Media Type\\" + Text(MEDIATYPE_Stream) + u"\\" + Text(kSealedSubtype);
    // The check reads as offset 0, length 4, no mask, then the bytes 51 56 4C 54, which are the
    // letters QVLT that the sealed file below begins with.
    ASSERT_EQ(WriteRegString(typeKey, u"0", u"0,4,,51564C54"), ERROR_SUCCESS);
    // Names the class to create as the source when the check bytes match.
    ASSERT_EQ(WriteRegString(typeKey, u"Source Filter", Text(CLSID_AsyncReader)), ERROR_SUCCESS);
    // The preferred candidate cannot be created; the writer, at normal merit, is next.
    RegisterInput(kBrokenClass, u"Broken", MERIT_PREFERRED, MEDIATYPE_Stream, kSealedSubtype);
    RegisterInput(CLSID_FileWriter, u"Writer", MERIT_NORMAL, MEDIATYPE_Stream, kSealedSubtype);
    auto* refusing = new RefusingFactory;
    // The test's own reference keeps the factory alive, so that its counter can be read after
    // rendering; it is released at the end.
    refusing->AddRef();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kBrokenClass, refusing, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);

    TempDir dir;
    WriteWholeFile(dir.File("sealed"), {'Q', 'V', 'L', 'T', ' ', 'x'});
    WriteWholeFile(dir.File("plain"), {'p', 'l', 'a', 'i', 'n'});
    WString sealed = Utf8ToWide(dir.File("sealed").string());
    WString plain = Utf8ToWide(dir.File("plain").string());
    IGraphBuilder* graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(sealed.c_str(), nullptr), S_OK);
    // The failed creation was tried once and did not end the search.
    EXPECT_EQ(refusing->attempts, 1);
    // The source is named after the path it was given, and the broken candidate leaves nothing
    // behind in the graph.
    EXPECT_EQ(FilterNames(graph), (std::vector<WString>{sealed, u"Writer"}));
    IBaseFilter* source = nullptr;
    ASSERT_EQ(graph->FindFilterByName(sealed.c_str(), &source), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(source->FindPin(u"Output", &out), S_OK);
    AM_MEDIA_TYPE type{};
    // The type agreed on for the connection carries the subtype whose check bytes matched, not
    // just the major type.
    ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    EXPECT_EQ(type.subtype, kSealedSubtype);
    out->Release();
    source->Release();
    graph->Release();

    // Without the magic the source offers MEDIATYPE_Stream with no subtype; with no filter
    // above MERIT_DO_NOT_USE for streams nothing renders and the source is removed again.
    ASSERT_EQ(MapperUnregisterFilter(nullptr, nullptr, CLSID_FileWriter), S_OK);
    ASSERT_EQ(MapperUnregisterFilter(nullptr, nullptr, kBrokenClass), S_OK);
    // The type would fit, so merit is the only thing that keeps this filter out.
    RegisterInput(CLSID_FileWriter, u"Never", MERIT_DO_NOT_USE, MEDIATYPE_Stream, GUID_NULL);
    graph = NewGraph();
    EXPECT_EQ(graph->RenderFile(plain.c_str(), nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_TRUE(FilterNames(graph).empty());
    // A file that cannot be opened gives the file's own error, not the one for finding no filter.
    EXPECT_EQ(graph->RenderFile(u"/nonexistent/file", nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    graph->Release();
    // The class table holds the factory too, so it is revoked before the test gives up its own
    // reference.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    refusing->Release();
}

namespace {

constexpr CLSID kToVideo = {
    0x7A1E0003, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
constexpr CLSID kToAudio = {
    0x7A1E0004, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

// Serves filters that take a stream and put out one other major type.
class ConverterFactory : public ComObject<IClassFactory> {
  public:
    // The output type is copied, but the log is only pointed to, so it has to outlive the factory
    // and the pins it makes.
    ConverterFactory(const GUID& output, CallLog* log) : output_(output), log_(log) {}
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* filter = new TestFilter;
        filter->AddPin(new TestSinkPin(filter, u"In", {CMediaType(&MEDIATYPE_Stream)}, log_));
        filter->AddPin(new TestSourcePin(filter, u"Out", {CMediaType(&output_)}, log_));
        ++created;
        // Holds the new filter during the query. If the interface is refused, the release below
        // drops the last reference and frees the filter; if it is granted, only the caller's
        // reference remains.
        filter->NonDelegatingAddRef();
        HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
        filter->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    int created = 0;

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }

  private:
    GUID output_;
    CallLog* log_;
};

}  // namespace

TEST(FilterGraph, ConnectInsertsAMapperFilterThatLeadsToTheTarget) {
    ScopedRegistry registry;
    CallLog log;
    // The preferred converter leads to audio, which the target refuses; the next one fits.
    auto* toAudio = new ConverterFactory(MEDIATYPE_Audio, &log);
    auto* toVideo = new ConverterFactory(MEDIATYPE_Video, &log);
    DWORD cookies[2] = {};
    toAudio->AddRef();
    toVideo->AddRef();
    ASSERT_EQ(CoRegisterClassObject(kToAudio, toAudio, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookies[0]),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(kToVideo, toVideo, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookies[1]),
              S_OK);
    // The higher merit puts the converter that cannot work first, so the graph has to try it and
    // back out before it reaches the one that fits.
    RegisterInput(kToAudio, u"To audio", MERIT_PREFERRED, MEDIATYPE_Stream, GUID_NULL);
    RegisterInput(kToVideo, u"To video", MERIT_NORMAL, MEDIATYPE_Stream, GUID_NULL);

    IGraphBuilder* graph = NewGraph();
    HRESULT hr = S_OK;
    auto* source = new CountingSource(1, 8, 1, &hr);
    auto* target = new TestFilter;
    target->AddPin(new TestSinkPin(target, u"Video in", {CMediaType(&MEDIATYPE_Video)}, &log));
    // The test takes no reference of its own to the source or the target; the graph's references
    // keep them alive until it is released.
    ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(target, u"Target"), S_OK);
    // The expected chain is Source, To video, Target, with the graph adding the middle filter
    // itself.
    ASSERT_EQ(graph->Connect(source->GetPin(0), target->GetPin(0)), S_OK);
    EXPECT_EQ(toAudio->created, 1);
    EXPECT_EQ(toVideo->created, 1);
    // The audio converter was created as well, but it must be gone from the graph again once it
    // proved a dead end.
    EXPECT_EQ(FilterNames(graph), (std::vector<WString>{u"Source", u"Target", u"To video"}));
    IPin* peer = nullptr;
    ASSERT_EQ(target->GetPin(0)->ConnectedTo(&peer), S_OK);
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    // This is the name ConverterFactory gives its output pin, so the target is fed by the inserted
    // filter.
    EXPECT_EQ(WString(info.achName), u"Out");
    // QueryPinInfo returns the owning filter with a reference, which has to be released just like
    // the peer pin.
    info.pFilter->Release();
    peer->Release();
    graph->Release();
    for (DWORD cookie : cookies) EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    toAudio->Release();
    toVideo->Release();
}
