/*
 * Plays a file through the system's graph into sample sinks that either print each delivery as a
 * line of JSON or keep it for replay. AddKeyedDemuxer, if wanted, comes before Render, which puts
 * the sinks in the graph, builds it and drops the sinks left unconnected. Run then sets rate and
 * position and waits for completion, and Streams hands over what recording sinks collected. The
 * handlers share stdout and take one lock for it.
 */
#include "tests/windows/trace_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaseeking.h"
#include "platform/stockclasses.h"
#include "tools/time_text.h"

namespace {

// As many sinks as the Linux player offers, so that pins connect in the same order.
constexpr int kSinks = 16;

const char* Bool(bool b) {
    return b ? "true" : "false";
}

// The sinks' handlers can run on different streaming threads, so they share this lock to keep each
// JSON line whole.
std::mutex& PrintLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// Owns one reference to its filter. The handlers capture this, so a Sink must stay at one address;
// the graph holds them through unique_ptr, so a growing vector doesn't move them.
struct TraceGraph::Sink {
    CSampleSink* filter = nullptr;
    std::string pin;  // the connected output pin's name, read when the graph is built

    explicit Sink(bool record) {
        SampleSinkOptions options;
        // Refusing everything but video and audio keeps the graph builder from joining a sink
        // straight to the file's byte stream.
        options.accept = [](const CMediaType& type) {
            return type.majortype == MEDIATYPE_Video || type.majortype == MEDIATYPE_Audio;
        };
        // Without these handlers the samples are left for Streams to fetch from the filter.
        if (!record) Print(&options);
        HRESULT hr = S_OK;
        filter = new CSampleSink(nullptr, GUID_NULL, std::move(options), &hr);
        filter->NonDelegatingAddRef();
    }
    ~Sink() { filter->NonDelegatingRelease(); }

    void Print(SampleSinkOptions* sink) {
        SampleSinkOptions& options = *sink;
        // The pin's name is read when a sample arrives, not when the handler is set, so the name
        // that Connected stores later is the one printed.
        options.handler = [this](IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& p) {
            std::lock_guard<std::mutex> hold(PrintLock());
            std::printf(
                "{\"pin\": \"%s\", \"size\": %d, \"start_100ns\": %s, \"stop_100ns\": %s, "
                "\"sync\": %s, \"preroll\": %s, \"discontinuity\": %s}\n",
                pin.c_str(), static_cast<int>(sample->GetActualDataLength()),
                JsonTime(p.tStart).c_str(), JsonTime(p.tStop).c_str(),
                Bool((p.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0),
                Bool((p.dwSampleFlags & AM_SAMPLE_PREROLL) != 0),
                Bool((p.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0));
            return S_OK;
        };
        options.segmentHandler = [this](REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
            std::lock_guard<std::mutex> hold(PrintLock());
            std::printf(
                "{\"pin\": \"%s\", \"event\": \"new_segment\", \"start_100ns\": %s, "
                "\"stop_100ns\": %s, \"rate\": %g}\n",
                pin.c_str(), JsonTime(start).c_str(), JsonTime(stop).c_str(), rate);
        };
        options.endHandler = [this] {
            std::lock_guard<std::mutex> hold(PrintLock());
            std::printf("{\"pin\": \"%s\", \"event\": \"end_of_stream\"}\n", pin.c_str());
        };
    }

    // Besides answering, it stores the peer's name in pin, which the handlers and Streams rely on.
    // Both the peer and the filter in its PIN_INFO come with references that are released here.
    bool Connected() {
        IPin* peer = nullptr;
        if (filter->GetPin(0)->ConnectedTo(&peer) != S_OK) return false;
        PIN_INFO info{};
        if (SUCCEEDED(peer->QueryPinInfo(&info))) {
            pin = WideToUtf8(info.achName);
            if (info.pFilter != nullptr) info.pFilter->Release();
        }
        peer->Release();
        return true;
    }
};

// The result is dropped here; a graph that couldn't be created shows up as a null graph_, for
// which AddKeyedDemuxer and Render return E_FAIL.
TraceGraph::TraceGraph(bool record) : record_(record) {
    (void)CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                           reinterpret_cast<void**>(&graph_));
}

// The sinks leave the graph first, then the graph goes. Their own references are dropped only
// afterwards, when sinks_ is destroyed.
TraceGraph::~TraceGraph() {
    if (graph_ != nullptr) {
        for (auto& sink : sinks_) graph_->RemoveFilter(sink->filter);
        graph_->Release();
    }
}

// Must run before Render: the graph builder tries filters already in the graph before it creates
// others, so this instance, which has its password, gets the file.
HRESULT TraceGraph::AddKeyedDemuxer(const std::string& password) {
    if (graph_ == nullptr) return E_FAIL;
    IBaseFilter* demuxer = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EncryptDemuxer, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&demuxer));
    if (FAILED(hr)) return hr;
    ICryptoConfig* config = nullptr;
    hr = demuxer->QueryInterface(IID_ICryptoConfig, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr)) {
        const WString wide = Utf8ToWide(password);
        // Passes the UTF-16 bytes on Windows, without a terminator. The filter joins the graph
        // only if this succeeds.
        hr = config->SetPassword(reinterpret_cast<const BYTE*>(wide.data()),
                                 static_cast<LONG>(wide.size() * sizeof(WCHAR)));
        config->Release();
    }
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(demuxer, WSTR("Talvern Demux Filter"));
    // The graph holds its own reference once the filter is added.
    demuxer->Release();
    return hr;
}

HRESULT TraceGraph::Render(const std::string& path) {
    if (graph_ == nullptr) return E_FAIL;
    // The sinks must be there before RenderFile, so that the builder finds them when it looks for
    // somewhere to connect the demuxer's outputs.
    for (int i = 0; i < kSinks; ++i) {
        sinks_.push_back(std::make_unique<Sink>(record_));
        graph_->AddFilter(sinks_.back()->filter,
                          Utf8ToWide("Sink " + std::to_string(i + 1)).c_str());
    }
    const HRESULT hr = graph_->RenderFile(Utf8ToWide(path).c_str(), nullptr);
    if (FAILED(hr)) return hr;
    // With 16 sinks and a file of two tracks, 14 are removed here. A sink leaves the graph before
    // it is erased, since erasing destroys the Sink that holds the filter pointer.
    for (auto it = sinks_.begin(); it != sinks_.end();) {
        if ((*it)->Connected()) {
            ++it;
        } else {
            graph_->RemoveFilter((*it)->filter);
            it = sinks_.erase(it);
        }
    }
    // A render that reached none of the sinks counts as a failure, as there would be nothing to
    // trace. Otherwise hr is passed on, including a partial success.
    return sinks_.empty() ? VFW_E_CANNOT_RENDER : hr;
}

// Wine's graph manager accepts a rate without passing it on (its GetRate stays 1). The
// rate then goes where the graph manager passes it on Windows: to every renderer's
// IMediaSeeking, which hands it upstream to the demuxer.
HRESULT TraceGraph::SetRate(IMediaSeeking* graphSeeking, double rate) {
    HRESULT hr = graphSeeking->SetRate(rate);
    double applied = 0;
    // Done if the graph refused the rate or reports it as applied. At rate 1 that holds even where
    // GetRate stays 1; for 2 it doesn't, and the sinks are set one by one.
    if (FAILED(hr) || (SUCCEEDED(graphSeeking->GetRate(&applied)) && applied == rate)) return hr;
    for (auto& sink : sinks_) {
        IMediaSeeking* seeking = nullptr;
        hr = sink->filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        if (SUCCEEDED(hr)) {
            hr = seeking->SetRate(rate);
            seeking->Release();
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Needs a Render that succeeded. The start is in units of 100 ns, so 10000000 is one second. Rate
// and position are set while the graph is still stopped, so the first samples already follow them.
HRESULT TraceGraph::Run(REFERENCE_TIME start, double rate) {
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    HRESULT hr =
        control != nullptr && events != nullptr && seeking != nullptr ? S_OK : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = SetRate(seeking, rate);
    LONGLONG current = start;
    LONGLONG end = 0;
    if (SUCCEEDED(hr))
        hr = seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &end,
                                   AM_SEEKING_NoPositioning);
    if (SUCCEEDED(hr)) hr = control->Run();
    // Bounded so that a graph that never completes fails the test instead of hanging it.
    for (int waited = 0; SUCCEEDED(hr) && waited < 600; ++waited) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits up to 100 ms for an event, so 600 empty waits make about 60 seconds. An event of
        // another kind also uses up one pass.
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) {
            if (waited == 599) hr = VFW_E_TIMEOUT;
            continue;
        }
        // Frees what the event's parameters may refer to. The numbers themselves stay in the
        // locals, so p1 can still be read below.
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) break;
        if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT)
            hr = static_cast<HRESULT>(p1);
    }
    // Also stops after an error or a timeout, so that delivery has ended before the caller goes on
    // to read the sinks.
    if (control != nullptr) control->Stop();
    for (IUnknown* held : {static_cast<IUnknown*>(control), static_cast<IUnknown*>(events),
                           static_cast<IUnknown*>(seeking)}) {
        if (held != nullptr) held->Release();
    }
    std::fflush(stdout);
    return hr;
}

// For a graph made with record set, after Run. Sorting pointers leaves the sinks where they are.
std::vector<RecordedStream> TraceGraph::Streams() {
    // In the demuxer's pin order ("Video 1", "Audio 2"): graph builders connect its pins
    // to our sinks in orders of their own.
    std::vector<Sink*> ordered;
    for (auto& sink : sinks_) ordered.push_back(sink.get());
    auto number = [](const Sink* sink) {
        // Takes the number after the last space: in "Video 1" the space is at 5, so the text from
        // 6 gives 1. A name without a space is parsed from its start, because npos + 1 is 0.
        return std::atoi(sink->pin.substr(sink->pin.rfind(' ') + 1).c_str());
    };
    std::sort(ordered.begin(), ordered.end(),
              [&](const Sink* a, const Sink* b) { return number(a) < number(b); });
    std::vector<RecordedStream> streams;
    for (Sink* sink : ordered) {
        RecordedStream stream;
        AM_MEDIA_TYPE type{};
        if (FAILED(sink->filter->GetPin(0)->ConnectionMediaType(&type))) continue;
        // The assignment copies the format block, so the type handed out by the pin is freed right
        // after.
        stream.type = type;
        FreeMediaType(type);
        stream.samples = sink->filter->Samples();
        streams.push_back(std::move(stream));
    }
    return streams;
}
