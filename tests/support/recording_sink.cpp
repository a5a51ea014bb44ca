/*
 * Turns the calls that arrive on one input pin into a list of events that a test can read while
 * streaming runs. The pin builds each event and hands it to the sink's Record, which appends it
 * and keeps the end-of-stream signal in step; in counting mode samples are tallied and never reach
 * the list. lock_ serves the base classes as the filter lock, while eventsLock_ guards the
 * settings, counters and list that streaming and test threads share.
 */
#include "recording_sink.h"

class RecordingSink::Pin : public CBaseInputPin {
  public:
    Pin(RecordingSink* sink, HRESULT* phr)
        : CBaseInputPin("RecordingSink::Pin", sink, &sink->lock_, phr, u"In"), sink_(sink) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        CAutoLock hold(&sink_->eventsLock_);
        if (sink_->subtype_ == GUID_NULL || *type->Subtype() == sink_->subtype_) return S_OK;
        return S_FALSE;
    }

    STDMETHODIMP Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // A sample the base class turns away, for instance during a flush, is neither counted nor
        // recorded.
        if (hr != S_OK) return hr;
        // Counting mode leaves here, before the copy, the delay and the lateness report, so none
        // of these apply to it.
        if (sink_->Count(sample)) return S_OK;
        SinkEvent event(SinkEvent::kSample);
        event.hasTime = sample->GetTime(&event.start, &event.stop) == S_OK;
        event.sync = sample->IsSyncPoint() == S_OK;
        event.preroll = sample->IsPreroll() == S_OK;
        event.discontinuity = sample->IsDiscontinuity() == S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the buffer may be reused once the sample is released.
        event.bytes.assign(data, data + sample->GetActualDataLength());
        DWORD delay;
        bool report = false;
        Quality quality{Famine, 1000, 0, event.start};
        {
            CAutoLock hold(&sink_->eventsLock_);
            delay = sink_->delay_;
            // The counter is raised before the lookup, so key 1 means the first sample. With {3,
            // 500000} the third sample is reported as 50 ms late.
            auto late = sink_->lateness_.find(++sink_->received_);
            if (late != sink_->lateness_.end()) {
                report = true;
                quality.Late = late->second;
            }
        }
        // The sleep holds no events lock, so a test can read events and a flush can be recorded
        // meanwhile.
        if (delay != 0) Sleep(delay);
        {
            // A sample that was already on its way when a flush began is dropped, as a
            // renderer drops it, rather than recorded after the flush.
            CAutoLock hold(&sink_->eventsLock_);
            // The check and the recording share one hold of the lock. BeginFlush raises the
            // flushing state before it records its own event, so no sample can land in the list
            // after kBeginFlush while the flush lasts. Record takes the same lock again, which a
            // critical section allows its owner.
            if (IsFlushing()) return S_FALSE;
            sink_->Record(std::move(event));
        }
        // Sent with eventsLock_ released, so the upstream pin's code does not run under it.
        if (report) ReportQuality(quality);
        return S_OK;
    }

    // Like samples, an end of stream that arrives during a flush is discarded.
    STDMETHODIMP EndOfStream() override {
        CAutoLock hold(&sink_->eventsLock_);
        if (IsFlushing()) return S_FALSE;
        sink_->Record(SinkEvent(SinkEvent::kEndOfStream));
        return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
        HRESULT hr = CBaseInputPin::BeginFlush();
        sink_->Record(SinkEvent(SinkEvent::kBeginFlush));
        return hr;
    }
    STDMETHODIMP EndFlush() override {
        // Recorded while the pin still refuses samples, so the first sample accepted after the
        // flush comes later in the list than kEndFlush.
        sink_->Record(SinkEvent(SinkEvent::kEndFlush));
        return CBaseInputPin::EndFlush();
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
        SinkEvent event(SinkEvent::kNewSegment);
        event.start = start;
        event.stop = stop;
        event.rate = rate;
        sink_->Record(std::move(event));
        return CBaseInputPin::NewSegment(start, stop, rate);
    }

  private:
    void ReportQuality(const Quality& quality) {
        IQualityControl* upstream = nullptr;
        if (GetConnected() != nullptr &&
            GetConnected()->QueryInterface(IID_IQualityControl,
                                           reinterpret_cast<void**>(&upstream)) == S_OK) {
            upstream->Notify(sink_, quality);
            upstream->Release();
        }
    }

    RecordingSink* sink_;
};

RecordingSink* RecordingSink::Create() {
    auto* sink = new RecordingSink();
    sink->AddRef();
    return sink;
}

RecordingSink::RecordingSink() : CBaseFilter("RecordingSink", nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = new Pin(this, &hr);
}

RecordingSink::~RecordingSink() {
    delete pin_;
}

CBasePin* RecordingSink::GetPin(int n) {
    return n == 0 ? pin_ : nullptr;
}
IPin* RecordingSink::Input() {
    return pin_;
}

void RecordingSink::AcceptOnly(const GUID& subtype) {
    CAutoLock hold(&eventsLock_);
    subtype_ = subtype;
}

void RecordingSink::SetDelay(DWORD milliseconds) {
    CAutoLock hold(&eventsLock_);
    delay_ = milliseconds;
}

void RecordingSink::ReportLateness(std::map<size_t, REFERENCE_TIME> lateAfterSample) {
    CAutoLock hold(&eventsLock_);
    lateness_ = std::move(lateAfterSample);
    // Numbering restarts here, so the keys count from the first sample after this call.
    received_ = 0;
}

void RecordingSink::CountOnly() {
    CAutoLock hold(&eventsLock_);
    countOnly_ = true;
}

bool RecordingSink::Count(IMediaSample* sample) {
    CAutoLock hold(&eventsLock_);
    if (!countOnly_) return false;
    ++samples_;
    bytes_ += sample->GetActualDataLength();
    return true;
}

LONGLONG RecordingSink::SampleCount() {
    CAutoLock hold(&eventsLock_);
    return samples_;
}

LONGLONG RecordingSink::ByteCount() {
    CAutoLock hold(&eventsLock_);
    return bytes_;
}

// End of stream counts until the next flush or segment, which start another run.
void RecordingSink::Record(SinkEvent event) {
    CAutoLock hold(&eventsLock_);
    // The signal is set before the event is appended, but a test woken by it still finds the
    // event, because Events has to wait for the lock held here.
    if (event.kind == SinkEvent::kEndOfStream) endOfStream_.Set();
    if (event.kind == SinkEvent::kBeginFlush || event.kind == SinkEvent::kNewSegment) {
        endOfStream_.Reset();
    }
    events_.push_back(std::move(event));
}

std::vector<SinkEvent> RecordingSink::Events() {
    CAutoLock hold(&eventsLock_);
    return events_;
}

std::vector<SinkEvent> RecordingSink::Samples() {
    CAutoLock hold(&eventsLock_);
    std::vector<SinkEvent> samples;
    for (const auto& event : events_) {
        // Only a new segment empties the result; samples recorded before a flush stay in it until
        // a segment follows.
        if (event.kind == SinkEvent::kNewSegment) samples.clear();
        if (event.kind == SinkEvent::kSample) samples.push_back(event);
    }
    return samples;
}

void RecordingSink::ClearEvents() {
    CAutoLock hold(&eventsLock_);
    events_.clear();
    endOfStream_.Reset();
}

bool RecordingSink::WaitForEndOfStream(DWORD milliseconds) {
    // The event is manual-reset, so repeated waits succeed until a flush, a new segment or
    // ClearEvents resets it.
    return endOfStream_.Wait(milliseconds) != FALSE;
}

CMediaType RecordingSink::ConnectedType() {
    CMediaType type;
    pin_->ConnectionMediaType(&type);
    return type;
}
