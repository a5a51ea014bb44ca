/*
 * Builds graph connections by trial and undo, going only through the graph's public methods.
 * Connect inserts filters between two given pins and recurses from each new filter's outputs;
 * Render and RenderOutputs call each other to follow a stream until it reaches filters with
 * nothing left to render. Both carry a depth that bounds the search, and a failed attempt
 * disconnects and removes what it added before the next candidate is tried. Refusal keeps the
 * error worth reporting from the many that such a search meets. RenderFileInGraph starts the same
 * search from a source filter chosen and loaded by AddFileSource.
 */
#include "platform/filtergraphconnect.h"

#include <vector>

#include "platform/cocreate.h"
#include "platform/file_reader.h"
#include "platform/filetype.h"
#include "platform/filtergraphpins.h"
#include "platform/filtermapper.h"
#include "platform/ifilesourcefilter.h"
#include "platform/stockclasses.h"
#include "platform/stockmediatype.h"

namespace {

// Chains of intermediate filters longer than this are not searched.
constexpr int kMaxDepth = 5;

std::vector<MapperPinType> OfferedTypes(IPin* pin) {
    std::vector<MapperPinType> types;
    IEnumMediaTypes* e = nullptr;
    if (FAILED(pin->EnumMediaTypes(&e))) return types;
    AM_MEDIA_TYPE* type = nullptr;
    while (e->Next(1, &type, nullptr) == S_OK) {
        // Only the two GUIDs are copied, so the enumerated type can be freed at once.
        types.push_back({type->majortype, type->subtype});
        FreeTaskMediaType(type);
    }
    e->Release();
    return types;
}

// Disconnect on the graph breaks one side only, so both pins need a call. The peer is looked up
// first, while the pin still knows it.
void DisconnectBoth(IGraphBuilder* graph, IPin* pin) {
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) == S_OK) {
        graph->Disconnect(peer);
        peer->Release();
    }
    graph->Disconnect(pin);
}

HRESULT Connect(IGraphBuilder* graph, IPin* out, IPin* in, int depth);
HRESULT Render(IGraphBuilder* graph, IPin* out, int depth);

// Why nothing could be rendered: the most telling refusal of a connection seen. A filter
// that gives a reason of its own (no key, out of memory, ...) says more than one that
// only refused the type, and that says more than no filter taking the pin at all.
class Refusal {
  public:
    void Note(HRESULT hr) {
        // Strictly greater, so the first refusal of a rank stays: a refused type followed by
        // E_OUTOFMEMORY and then another specific error reports E_OUTOFMEMORY.
        if (Rank(hr) > Rank(result_)) result_ = hr;
    }
    HRESULT Result() const { return result_; }

  private:
    static int Rank(HRESULT hr) {
        if (hr == VFW_E_CANNOT_RENDER || hr == VFW_E_CANNOT_CONNECT || SUCCEEDED(hr)) return 0;
        // E_FAIL ranks with the refused types because it names no cause.
        if (hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_NO_ACCEPTABLE_TYPES ||
            hr == VFW_E_ALREADY_CONNECTED || hr == E_FAIL)
            return 1;
        return 2;
    }
    HRESULT result_ = VFW_E_CANNOT_RENDER;
};

// Connects `out` to some free input pin of `filter`; true on success. The refusals of
// the pins that would not connect are noted in `refusal` when one is given.
bool ConnectToInput(IGraphBuilder* graph, IPin* out, IBaseFilter* filter, IPin** input,
                    Refusal* refusal = nullptr) {
    PinList inputs(filter, PINDIR_INPUT);
    for (IPin* pin : inputs.Pins()) {
        const HRESULT hr = graph->ConnectDirect(out, pin, nullptr);
        if (SUCCEEDED(hr)) {
            // The PinList releases its pins on return, so the caller gets a reference of its own
            // and must release it.
            pin->AddRef();
            *input = pin;
            return true;
        }
        if (refusal != nullptr) refusal->Note(hr);
    }
    return false;
}

// Renders every free output of filter: S_OK when all (or none exist), VFW_S_PARTIAL_RENDER
// when some, VFW_E_CANNOT_RENDER when none of them could be rendered (the reasons are
// noted in `why` when one is given).
HRESULT RenderOutputs(IGraphBuilder* graph, IBaseFilter* filter, int depth,
                      Refusal* why = nullptr) {
    PinList outputs(filter, PINDIR_OUTPUT);
    size_t rendered = 0;
    bool partial = false;
    for (IPin* pin : outputs.Pins()) {
        // A failed output does not end the loop; the remaining streams still get their chance.
        HRESULT hr = Render(graph, pin, depth);
        if (SUCCEEDED(hr)) {
            ++rendered;
            partial = partial || hr == VFW_S_PARTIAL_RENDER;
        } else if (why != nullptr) {
            why->Note(hr);
        }
    }
    // With two outputs and one rendered the result is partial. It is also partial when both
    // rendered but one of them lost a stream further down.
    if (outputs.Pins().empty() || (rendered == outputs.Pins().size() && !partial)) return S_OK;
    return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// Creates a mapper candidate and adds it to the graph; null when it cannot be had.
IBaseFilter* AddCandidate(IGraphBuilder* graph, const MappedFilter& candidate) {
    IBaseFilter* filter = nullptr;
    if (FAILED(CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter)))) {
        return nullptr;
    }
    if (FAILED(graph->AddFilter(filter, candidate.name.c_str()))) {
        filter->Release();
        return nullptr;
    }
    // The creation reference passes to the caller, who releases it whether or not the filter stays
    // in the graph.
    return filter;
}

std::vector<MappedFilter> Candidates(IPin* out) {
    std::vector<MapperPinType> types = OfferedTypes(out);
    // A pin that offers no types gets no candidates, and the mapper is not asked.
    if (types.empty()) return {};
    return FindFiltersAccepting(types, MERIT_DO_NOT_USE + 1);
}

HRESULT Connect(IGraphBuilder* graph, IPin* out, IPin* in, int depth) {
    HRESULT direct = graph->ConnectDirect(out, in, nullptr);
    // The depth equals the number of filters already inserted. Calls at 0 to 4 may add one each;
    // at 5 only the direct attempt is made, so at most five filters stand between the original
    // pins.
    if (SUCCEEDED(direct) || depth >= kMaxDepth) return direct;
    for (const MappedFilter& candidate : Candidates(out)) {
        IBaseFilter* filter = AddCandidate(graph, candidate);
        if (filter == nullptr) continue;
        IPin* input = nullptr;
        bool done = false;
        if (ConnectToInput(graph, out, filter, &input)) {
            // Listed only after the input is connected, since a filter may create its output pins
            // at that point.
            PinList outputs(filter, PINDIR_OUTPUT);
            for (IPin* pin : outputs.Pins()) {
                // One output that reaches the target is enough; the others are left as they are.
                if (SUCCEEDED(Connect(graph, pin, in, depth + 1))) {
                    done = true;
                    break;
                }
            }
            // Deeper calls have already removed their own filters, so only this link and this
            // filter remain to be undone.
            if (!done) DisconnectBoth(graph, input);
            input->Release();
        }
        if (!done) graph->RemoveFilter(filter);
        filter->Release();
        if (done) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT RenderIntoGraph(IGraphBuilder* graph, IPin* out, int depth, Refusal& refusal) {
    // Used to skip the pin's own filter, which would otherwise be connected back to itself.
    IBaseFilter* own = FilterOf(out);
    IEnumFilters* filters = nullptr;
    HRESULT result = VFW_E_CANNOT_RENDER;
    if (SUCCEEDED(graph->EnumFilters(&filters))) {
        IBaseFilter* filter = nullptr;
        // Once an input connects, result ends up a success code, so Next is not called again after
        // RenderOutputs may have changed the graph.
        while (FAILED(result) && filters->Next(1, &filter, nullptr) == S_OK) {
            IPin* input = nullptr;
            if (filter != own && ConnectToInput(graph, out, filter, &input, &refusal)) {
                input->Release();
                // Unlike a mapper candidate in Render, a filter already in the graph keeps the
                // connection even when none of its outputs can be rendered.
                result = RenderOutputs(graph, filter, depth + 1);
                if (result == VFW_E_CANNOT_RENDER)
                    result = S_OK;  // connected: its outputs were extra
            }
            filter->Release();
        }
        filters->Release();
    }
    if (own != nullptr) own->Release();
    return result;
}

HRESULT Render(IGraphBuilder* graph, IPin* out, int depth) {
    if (IsConnected(out)) return VFW_E_ALREADY_CONNECTED;
    // Calls at depth 0 to 5 may each take one more filter, so a renderer can follow at most five
    // intermediate filters.
    if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
    Refusal refusal;
    // Filters already in the graph come first, so a renderer the application added is used before
    // a new one is created.
    HRESULT existing = RenderIntoGraph(graph, out, depth, refusal);
    if (SUCCEEDED(existing)) return existing;
    for (const MappedFilter& candidate : Candidates(out)) {
        IBaseFilter* filter = AddCandidate(graph, candidate);
        if (filter == nullptr) continue;
        IPin* input = nullptr;
        HRESULT hr = VFW_E_CANNOT_RENDER;
        if (ConnectToInput(graph, out, filter, &input, &refusal)) {
            hr = RenderOutputs(graph, filter, depth + 1);
            // A renderer without outputs gets S_OK from RenderOutputs. Failure means the filter
            // has outputs and none could be rendered; a partial success is kept.
            if (FAILED(hr)) DisconnectBoth(graph, input);
            input->Release();
        }
        if (FAILED(hr)) graph->RemoveFilter(filter);
        filter->Release();
        if (SUCCEEDED(hr)) return hr;
    }
    return refusal.Result();
}

}  // namespace

HRESULT IntelligentConnect(IGraphBuilder* graph, IPin* out, IPin* in) {
    if (out == nullptr || in == nullptr) return E_POINTER;
    return Connect(graph, out, in, 0);
}

HRESULT IntelligentRender(IGraphBuilder* graph, IPin* out) {
    if (out == nullptr) return E_POINTER;
    return Render(graph, out, 0);
}

HRESULT AddFileSource(IGraphBuilder* graph, LPCWSTR file, LPCWSTR name, IBaseFilter** out) {
    if (file == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    IAsyncReader* reader = nullptr;
    HRESULT hr = CreateFileReader(file, &reader);
    if (FAILED(hr)) return hr;
    std::optional<FileType> type = MatchFileType(reader);
    // The reader serves only to match the file's bytes; the source filter is given the file by
    // name in Load.
    reader->Release();
    IBaseFilter* filter = nullptr;
    IFileSourceFilter* source = nullptr;
    hr = CoCreateInstance(type ? type->source : CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    if (FAILED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)))) {
        filter->Release();
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    AM_MEDIA_TYPE matched;
    // Filled only when a type matched; otherwise Load gets null and this variable is not read.
    if (type) SetPlainMediaType(&matched, type->major, type->subtype);
    hr = source->Load(file, type ? &matched : nullptr);
    source->Release();
    // Loading comes first, so a filter that cannot load the file never enters the graph.
    if (SUCCEEDED(hr)) hr = graph->AddFilter(filter, name != nullptr ? name : file);
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *out = filter;
    return S_OK;
}

HRESULT RenderFileInGraph(IGraphBuilder* graph, LPCWSTR file) {
    IBaseFilter* source = nullptr;
    HRESULT hr = AddFileSource(graph, file, file, &source);
    if (FAILED(hr)) return hr;
    Refusal why;
    // A source without free outputs counts as success. A partial result also keeps the source and
    // whatever was rendered.
    hr = RenderOutputs(graph, source, 0, &why);
    if (FAILED(hr)) {
        // What the filter that refused the file said, rather than only that it failed.
        hr = why.Result();
        graph->RemoveFilter(source);
    }
    source->Release();
    return hr;
}
