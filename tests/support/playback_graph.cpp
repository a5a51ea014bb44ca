/*
 * Connects a source, the demultiplexer and one sink per output pin, with or without a filter in
 * between, and moves them through their states together. The input has to be connected before the
 * outputs are rendered, since the sinks are made for the output pins present at that moment. Sinks
 * and seeking interfaces are kept in step, so one index serves for an output pin, its sink and its
 * seeking interface.
 */
#include "playback_graph.h"

#include "crypto/module_guids.h"
#include "encrypted_image.h"

PlaybackGraph::PlaybackGraph(std::vector<BYTE> storedFile, std::u16string fileName)
    : PlaybackGraph(StreamSourceFilter::Create(std::move(storedFile), std::move(fileName))) {}

// Both filters join the event-recording graph before any pin is connected. The reference added to
// the demultiplexer is released in the destructor, as is the one that came with the source.
PlaybackGraph::PlaybackGraph(StreamSourceFilter* source) : source_(source) {
    HRESULT hr = S_OK;
    demuxer_ = static_cast<CEncryptDemuxer*>(CEncryptDemuxer::CreateInstance(nullptr, &hr));
    demuxer_->NonDelegatingAddRef();
    source_->JoinFilterGraph(&events_, u"source");
    demuxer_->JoinFilterGraph(&events_, u"demuxer");
}

// Filters are stopped and the seeking interfaces let go before the connections are taken apart.
// The sinks are released only after the filters upstream of them have been disconnected.
PlaybackGraph::~PlaybackGraph() {
    Stop();
    for (IMediaSeeking* seeking : seeking_) SafeRelease(&seeking);
    for (RecordingSink* sink : sinks_) {
        sink->Input()->Disconnect();
        sink->JoinFilterGraph(nullptr, nullptr);
    }
    for (IBaseFilter* filter : middle_) {
        for (const char16_t* name : {u"In", u"Out"}) {
            // FindPin hands out a reference, which is returned once the pin is disconnected.
            IPin* pin = nullptr;
            if (SUCCEEDED(filter->FindPin(name, &pin))) {
                pin->Disconnect();
                pin->Release();
            }
        }
        filter->JoinFilterGraph(nullptr, nullptr);
        filter->Release();
    }
    demuxer_->GetPin(0)->Disconnect();
    source_->Output()->Disconnect();
    demuxer_->JoinFilterGraph(nullptr, nullptr);
    source_->JoinFilterGraph(nullptr, nullptr);
    demuxer_->NonDelegatingRelease();
    for (RecordingSink* sink : sinks_) sink->Release();
    source_->Release();
}

void PlaybackGraph::SetPassword(std::u16string_view password) {
    const std::vector<BYTE> bytes = PasswordBytes(password);
    demuxer_->SetPassword(bytes.data(), static_cast<LONG>(bytes.size()));
}

HRESULT PlaybackGraph::ConnectInput() {
    // A fully specified type, so that the pins try exactly this one and the result is the
    // demultiplexer's own answer.
    CMediaType type(&MEDIATYPE_Stream);
    type.SetSubtype(&MEDIASUBTYPE_EncryptedStream);
    type.SetFormatType(&FORMAT_None);
    return source_->Output()->Connect(demuxer_->GetPin(0), &type);
}

// Pin 0 is the input and the rest are outputs: four pins mean three outputs, and Output(0) is pin
// 1.
int PlaybackGraph::OutputCount() {
    return demuxer_->GetPinCount() - 1;
}

IPin* PlaybackGraph::Output(int index) {
    return demuxer_->GetPin(index + 1);
}

// A refused connection does not end the loop; the pin still gets its sink and an entry in the
// seeking list, so later indexes stay right.
bool PlaybackGraph::RenderOutputs(const GUID& subtype) {
    bool all = true;
    for (int i = 0; i < OutputCount(); ++i) {
        RecordingSink* sink = RecordingSink::Create();
        sink->AcceptOnly(subtype);
        sink->JoinFilterGraph(&events_, u"sink");
        sinks_.push_back(sink);
        if (Output(i)->Connect(sink->Input(), nullptr) != S_OK) all = false;
        IMediaSeeking* seeking = nullptr;
        Output(i)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        seeking_.push_back(seeking);
    }
    return all;
}

bool PlaybackGraph::RenderOutputsThrough(
    const std::function<IBaseFilter*(IPin* output, CMediaType* type)>& makeFilter) {
    bool all = true;
    for (int i = 0; i < OutputCount(); ++i) {
        CMediaType type;
        IBaseFilter* filter = makeFilter(Output(i), &type);
        // A type left untouched has a null major type; the pins are then given no type and agree
        // on one themselves.
        const bool typed = type.majortype != GUID_NULL;
        RecordingSink* sink = RecordingSink::Create();
        sink->JoinFilterGraph(&events_, u"sink");
        sinks_.push_back(sink);
        IMediaSeeking* seeking = nullptr;
        // The empty entry goes in before anything can fail, so that an output without a filter or
        // connection still has its place and Seeking returns null for it.
        seeking_.push_back(seeking);
        if (filter == nullptr) {
            all = false;
            continue;
        }
        middle_.push_back(filter);
        filter->JoinFilterGraph(&events_, u"middle");
        IPin* in = nullptr;
        IPin* out = nullptr;
        filter->FindPin(u"In", &in);
        filter->FindPin(u"Out", &out);
        // The input side is connected first, and the output side is tried only if that gave S_OK.
        if (in == nullptr || out == nullptr ||
            Output(i)->Connect(in, typed ? &type : nullptr) != S_OK ||
            out->Connect(sink->Input(), nullptr) != S_OK) {
            all = false;
        } else {
            // Seeking asked downstream of the filter, as a renderer asks it.
            out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_.back()));
        }
        SafeRelease(&in);
        SafeRelease(&out);
    }
    return all;
}

IMediaSeeking* PlaybackGraph::Seeking(int index) {
    return seeking_[static_cast<size_t>(index)];
}

// Goes from the sinks up to the source and reaches every filter even after a failure. The first
// failure is returned; success codes are merged, so a Pause answered with S_FALSE comes back as
// S_OK.
HRESULT PlaybackGraph::ForEachFilter(HRESULT (IBaseFilter::*change)()) {
    HRESULT result = S_OK;
    for (RecordingSink* sink : sinks_) {
        HRESULT hr = (sink->*change)();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    for (IBaseFilter* filter : middle_) {
        HRESULT hr = (filter->*change)();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // The two have different types, so they are cast to their common interface to share one list.
    for (IBaseFilter* filter :
         {static_cast<IBaseFilter*>(demuxer_), static_cast<IBaseFilter*>(source_)}) {
        HRESULT hr = (filter->*change)();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT PlaybackGraph::Pause() {
    return ForEachFilter(&IBaseFilter::Pause);
}
HRESULT PlaybackGraph::Stop() {
    return ForEachFilter(&IBaseFilter::Stop);
}

// Run takes a start time and so does not fit ForEachFilter's member pointer. The order is the
// same, but any failure is reported as E_FAIL.
HRESULT PlaybackGraph::Run() {
    HRESULT result = S_OK;
    for (RecordingSink* sink : sinks_) {
        if (FAILED(sink->Run(0)) && SUCCEEDED(result)) result = E_FAIL;
    }
    for (IBaseFilter* filter : middle_) {
        if (FAILED(filter->Run(0)) && SUCCEEDED(result)) result = E_FAIL;
    }
    if (FAILED(demuxer_->Run(0)) && SUCCEEDED(result)) result = E_FAIL;
    if (FAILED(source_->Run(0)) && SUCCEEDED(result)) result = E_FAIL;
    return result;
}

// The time applies to each sink in turn: with three sinks and 10000 ms the wait can last up to 30
// seconds. The first sink to time out ends it.
bool PlaybackGraph::WaitForEndOfStream(DWORD milliseconds) {
    for (RecordingSink* sink : sinks_) {
        if (!sink->WaitForEndOfStream(milliseconds)) return false;
    }
    return true;
}

// Needed before waiting for a second end of stream, as the one already recorded would otherwise
// satisfy the wait at once.
void PlaybackGraph::ClearSinkEvents() {
    for (RecordingSink* sink : sinks_) sink->ClearEvents();
}
