/*
 * Receives samples at one input pin, holds each until it is due if pacing is on, and then passes
 * it to a handler or stores a copy. A sample goes from the pin's Receive through WaitUntilDue to
 * the filter's Take. The filter's state changes steer that wait through two events: running_ lets
 * it go on, abort_ ends it. recordLock_ guards what the streaming thread and the callers share.
 */
#include "baseclasses/samplesink.h"

#include "platform/evcode.h"

CSampleSinkPin::CSampleSinkPin(CSampleSink* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("Sample sink input", filter, lock, phr, WSTR("In")), sink_(filter) {}

HRESULT CSampleSinkPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (sink_->options_.accept)
        return sink_->options_.accept(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (sink_->options_.types.empty()) return S_OK;
    for (const CMediaType& accepted : sink_->options_.types) {
        // GUID_NULL in an entry stands for any format type: a video RGB24 entry with GUID_NULL
        // accepts both FORMAT_VideoInfo and FORMAT_VideoInfo2. The format blocks themselves are
        // not compared.
        bool formatOk = accepted.formattype == GUID_NULL || accepted.formattype == type->formattype;
        if (accepted.majortype == type->majortype && accepted.subtype == type->subtype && formatOk)
            return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleSinkPin::GetMediaType(int position, CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (static_cast<size_t>(position) >= sink_->options_.types.size()) return VFW_S_NO_MORE_ITEMS;
    return type->Set(sink_->options_.types[static_cast<size_t>(position)]);
}

bool CSampleSinkPin::WaitUntilDue(const AM_SAMPLE2_PROPERTIES& props) {
    HANDLE runOrAbort[2] = {sink_->running_, sink_->abort_};
    if (WaitForMultipleObjects(2, runOrAbort, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    ComHolder<IReferenceClock> clock;
    REFERENCE_TIME base = 0;
    {
        // Run writes both values under this lock, so the clock and start time read here belong to
        // the same run.
        CAutoLock lock(&sink_->recordLock_);
        clock = ShareReference(sink_->paceClock_.get());
        base = sink_->paceStart_;
    }
    if (clock == nullptr || (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) == 0)
        return true;  // nothing to pace by
    DWORD_PTR cookie = 0;
    bool due = true;
    // The event is due at base plus tStart: with a base of 5,000,000 and a tStart of 2,000,000,
    // when the clock reads 7,000,000. If the request fails, due stays true and the sample is
    // presented at once.
    if (SUCCEEDED(clock->AdviseTime(base, props.tStart,
                                    reinterpret_cast<HEVENT>(HANDLE(sink_->due_)), &cookie))) {
        HANDLE dueOrAbort[2] = {sink_->due_, sink_->abort_};
        due = WaitForMultipleObjects(2, dueOrAbort, FALSE, INFINITE) == WAIT_OBJECT_0;
        clock->Unadvise(cookie);
    }
    return due;
}

STDMETHODIMP CSampleSinkPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base call comes first because it fills m_SampleProps, which the wait and Take read. Any
    // answer but S_OK, such as S_FALSE during a flush, goes back without the sample being taken.
    if (hr != S_OK) return hr;
    if (sink_->options_.paced && !WaitUntilDue(m_SampleProps)) return S_FALSE;
    return sink_->Take(sample, m_SampleProps);
}

STDMETHODIMP CSampleSinkPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    // The handler runs before StreamEnded, so it has returned by the time EC_COMPLETE can go out.
    if (sink_->options_.endHandler) sink_->options_.endHandler();
    sink_->StreamEnded();
    return S_OK;
}

STDMETHODIMP CSampleSinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    HRESULT hr = CBaseInputPin::NewSegment(start, stop, rate);
    if (sink_->options_.segmentHandler) sink_->options_.segmentHandler(start, stop, rate);
    return hr;
}

STDMETHODIMP CSampleSinkPin::BeginFlush() {
    // Set before the base call so that a Receive waiting for its due time lets go; it stays set
    // until EndFlush.
    sink_->abort_.Set();
    HRESULT hr = CBaseInputPin::BeginFlush();
    sink_->position_->ResetMediaTime();
    return hr;
}

STDMETHODIMP CSampleSinkPin::EndFlush() {
    sink_->abort_.Reset();
    return CBaseInputPin::EndFlush();
}

CSampleSink::CSampleSink(LPUNKNOWN outer, REFCLSID clsid, SampleSinkOptions options, HRESULT* phr)
    : CBaseFilter("Sample sink", outer, &filterLock_, clsid, phr), options_(std::move(options)) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<CSampleSinkPin>(this, &filterLock_, &hr);
    // The position object is given the pin, so the pin must be built first. GetOwner() as its
    // outer unknown makes the interfaces it hands out share the filter's identity and reference
    // count.
    position_ =
        std::make_unique<CRendererPosPassThru>("Sample sink position", GetOwner(), &hr, pin_.get());
    if (phr != nullptr && FAILED(hr)) *phr = hr;
}

CSampleSink::~CSampleSink() = default;

STDMETHODIMP CSampleSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        return position_->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CSampleSink::GetPin(int n) {
    return n == 0 ? pin_.get() : nullptr;
}

STDMETHODIMP CSampleSink::Stop() {
    abort_.Set();  // a paced Receive must not hold the stop up
    running_.Reset();
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&recordLock_);
    completionPending_ = false;
    position_->ResetMediaTime();
    return hr;
}

STDMETHODIMP CSampleSink::Pause() {
    running_.Reset();
    abort_.Reset();
    // Only a pause from stopped drops a held completion. A second Pause while paused must keep it,
    // or the EC_COMPLETE that Run still has to send would be lost.
    if (IsStopped()) {
        CAutoLock lock(&recordLock_);
        completionPending_ = false;
    }
    return CBaseFilter::Pause();
}

STDMETHODIMP CSampleSink::Run(REFERENCE_TIME start) {
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    bool complete = false;
    {
        CAutoLock lock(&recordLock_);
        // Kept here so that a paced Receive never needs the filter lock.
        GetSyncSource(paceClock_.Out());
        paceStart_ = start;
        complete = completionPending_;
        completionPending_ = false;
    }
    abort_.Reset();
    // Set after the clock and start time are stored, because a Receive waiting on running_ reads
    // them as soon as it wakes.
    running_.Set();
    if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CSampleSink::Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props) {
    position_->RegisterMediaTime(sample);
    if (options_.handler) return options_.handler(sample, props);
    DeliveredSample record;
    // The times are copied even when the sample has none; the flags tell whether they mean
    // anything.
    record.flags = props.dwSampleFlags;
    record.start = props.tStart;
    record.stop = props.tStop;
    BYTE* data = nullptr;
    LONG length = sample->GetActualDataLength();
    // An empty sample, or one whose pointer can't be had, is still recorded, with no bytes.
    if (length > 0 && SUCCEEDED(sample->GetPointer(&data)) && data != nullptr)
        record.bytes.assign(data, data + length);
    CAutoLock lock(&recordLock_);
    samples_.push_back(std::move(record));
    return S_OK;
}

void CSampleSink::StreamEnded() {
    position_->EOS();
    bool notifyNow = false;
    {
        CAutoLock lock(&recordLock_);
        ++endOfStreams_;
        // Run changes the state before it takes recordLock_. An end of stream that races with it
        // therefore either sees the running state here or leaves completionPending_ for Run to
        // find, and EC_COMPLETE is sent once.
        notifyNow = m_State == State_Running;
        completionPending_ = !notifyNow;
    }
    if (notifyNow) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

std::vector<DeliveredSample> CSampleSink::Samples() {
    CAutoLock lock(&recordLock_);
    return samples_;
}

int CSampleSink::EndOfStreamCount() {
    CAutoLock lock(&recordLock_);
    return endOfStreams_;
}
