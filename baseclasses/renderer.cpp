/*
 * Carries samples from the input pin to DoRenderSample at their due time, and end of stream to
 * EC_COMPLETE. The pin runs its base class's handling and forwards to the renderer, where Receive
 * and EndOfStream both block in WaitForRenderTime. State changes and flushes steer that wait by
 * updating fields first and signalling m_evStateChange afterwards; the waiting loop resets the
 * event before reading the fields, so no change is lost. m_evComplete tracks separately whether a
 * pause has its sample, and m_RunCount tells one run from the next.
 */
#include "baseclasses/renderer.h"

#include "platform/evcode.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CBaseInputPin("Renderer input", pRenderer, &pRenderer->m_InterfaceLock, phr, Name),
      m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pMediaSample) {
    HRESULT hr = CBaseInputPin::Receive(pMediaSample);
    // Anything but S_OK ends here, S_FALSE included, so the renderer sees only samples the base
    // accepted. The base call also comes first because CBaseRenderer::Receive reads the pin's
    // SampleProps.
    if (hr != S_OK) return hr;
    return m_pRenderer->Receive(pMediaSample);
}

STDMETHODIMP CRendererInputPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    return m_pRenderer->EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pRenderer->BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
    // The reverse order of BeginFlush: the renderer clears its cancelled flag before the base
    // finishes the flush, as a sample arriving while the flag is set would be answered with
    // S_FALSE.
    HRESULT hr = m_pRenderer->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) {
    if (pmt == nullptr) return E_POINTER;
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
    // The renderer learns of the type only after the base has accepted it.
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect() {
    m_pRenderer->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass) {
    HRESULT hr = S_OK;
    // The pin has to exist before the position object, which is given its raw pointer. One hr
    // serves both constructors, and phr is touched only on failure.
    m_pInputPin = std::make_unique<CRendererInputPin>(this, &hr, WSTR("In"));
    m_pPosition = std::make_unique<CRendererPosPassThru>("Renderer position", GetOwner(), &hr,
                                                         m_pInputPin.get());
    // Both events start set to match the stopped state, in which m_bCancelled is true as well.
    m_evComplete.Set();
    m_evCancel.Set();
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CBaseRenderer::~CBaseRenderer() = default;

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // The position object was built with GetOwner() as its outer unknown, so these interfaces
    // belong to the filter's own COM identity.
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) {
    return n == 0 ? m_pInputPin.get() : nullptr;
}

BOOL CBaseRenderer::IsEndOfStream() {
    CAutoLock lock(&m_RendererLock);
    return m_bEOS;
}

// The flag has to change before SignalStateChange: a waiter woken earlier would still read the old
// value and go back to sleep. m_evCancel mirrors the flag for a DoRenderSample that waits on
// CancelEvent.
void CBaseRenderer::Cancel(bool on) {
    {
        CAutoLock lock(&m_RendererLock);
        m_bCancelled = on;
    }
    if (on) {
        m_evCancel.Set();
    } else {
        m_evCancel.Reset();
    }
    SignalStateChange();
}

STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    const bool wasActive = m_State != State_Stopped;
    {
        CAutoLock renderer(&m_RendererLock);
        m_bEOS = false;
        m_bHaveEnd = false;
        // Not kept past the run: a renderer that is the clock would hold itself alive.
        m_pRunClock.reset();
    }
    // Releases a streaming thread held in WaitForRenderTime, which then returns S_FALSE. Setting
    // m_evComplete next keeps a stopped renderer from looking like an unfinished pause.
    Cancel(true);
    m_evComplete.Set();
    HRESULT hr = CBaseFilter::Stop();
    m_pPosition->ResetMediaTime();
    if (wasActive) OnStopStreaming();
    return hr;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
        {
            CAutoLock renderer(&m_RendererLock);
            m_bEOS = false;
            m_bHaveEnd = false;
        }
        // Unconnected, nothing will come: the pause is complete at once.
        if (m_pInputPin->IsConnected()) m_evComplete.Reset();
        // Runs while the renderer is still cancelled, so a failure here leaves samples refused;
        // Cancel(false) opens the way only after success.
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr)) return hr;
        Cancel(false);
    }
    HRESULT hr = CBaseFilter::Pause();
    SignalStateChange();
    if (FAILED(hr)) return hr;
    // S_FALSE tells the caller the pause is still waiting for data. Coming from running,
    // m_evComplete is already set and the answer is S_OK.
    return IsReady() ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock lock(&m_InterfaceLock);
    // Going through Pause gives a run from stopped the same resets and OnStartStreaming call. The
    // filter lock is taken again inside, which a critical section allows its own thread.
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    {
        // Kept here so that the streaming thread never needs the filter lock.
        CAutoLock renderer(&m_RendererLock);
        // Clock, start and count are stored before the base's Run, so that a streaming thread that
        // sees State_Running finds the values of this run.
        m_pRunClock = ShareReference(m_pClock.get());
        m_tRunStart = StartTime;
        ++m_RunCount;
    }
    HRESULT hr = CBaseFilter::Run(StartTime);
    // Running, nothing is cued: a pause from here keeps what is on screen, complete at once.
    m_evComplete.Set();
    SignalStateChange();
    return hr;
}

// Takes no filter lock, since the wait may last the whole timeout and would hold up a Stop or Run
// for as long.
STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    if (State == nullptr) return E_POINTER;
    *State = m_State;
    if (*State != State_Paused) return S_OK;
    if (WaitForSingleObject(m_evComplete, dwMSecs) != WAIT_OBJECT_0)
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) {
    return S_FALSE;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
    const AM_SAMPLE2_PROPERTIES props = *m_pInputPin->SampleProps();
    const bool timed = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    const bool ends = timed && (props.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
    const REFERENCE_TIME start = timed ? props.tStart : 0;
    // Without a stop time the sample counts as ending where it starts; without any time both are
    // 0, which makes it due at the start of the run.
    const REFERENCE_TIME end = ends ? props.tStop : start;
    bool first = false;
    {
        CAutoLock lock(&m_RendererLock);
        if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
        if (m_bCancelled) return S_FALSE;
        // Preroll only leads a decoder up to the segment; a sample that ends by the segment's
        // start is not on screen or heard there either.
        if ((props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0 || (ends && end <= 0)) return S_OK;
        m_bHaveEnd = timed;
        m_tLastEnd = end;
        // True only for the sample that completes a pause; later m_evComplete is set and IsReady()
        // holds.
        first = m_State == State_Paused && !IsReady();
    }
    if (first) {
        OnReceiveFirstSample(pMediaSample);
        m_evComplete.Set();
    }
    HRESULT hr = WaitForRenderTime(pMediaSample, start, end);
    if (hr == S_FALSE) return S_FALSE;  // stopped or flushed
    // S_OK keeps the source sending: a dropped sample is no stream error.
    if (FAILED(hr)) return S_OK;        // dropped
    // The position is the media time: the segment's start plus the stream time at its rate.
    const REFERENCE_TIME segment = m_pInputPin->CurrentStartTime();
    // Stamps were divided by the rate, so multiplying restores media time: segment 50,000,000,
    // start 10,000,000 and rate 2.0 give 70,000,000. A rate of zero or below counts as 1.0.
    const double rate = m_pInputPin->CurrentRate() > 0 ? m_pInputPin->CurrentRate() : 1.0;
    m_pPosition->RegisterMediaTime(segment + static_cast<REFERENCE_TIME>(start * rate),
                                   segment + static_cast<REFERENCE_TIME>(end * rate));
    return DoRenderSample(pMediaSample);
}

HRESULT CBaseRenderer::EndOfStream() {
    REFERENCE_TIME end = 0;
    bool timed = false;
    {
        CAutoLock lock(&m_RendererLock);
        if (m_bCancelled) return S_OK;
        m_bEOS = true;
        timed = m_bHaveEnd;
        end = m_tLastEnd;
    }
    m_pPosition->EOS();
    // Set before the wait, because a paused stream with no sample has to finish its pause here;
    // the wait itself may last until the next run.
    m_evComplete.Set();
    // Complete only once the last sample has played out, not when it was handed over.
    if (WaitForRenderTime(nullptr, timed ? end : 0, end) == S_OK) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    {
        CAutoLock lock(&m_RendererLock);
        m_bEOS = false;
        m_bHaveEnd = false;
        // What was cued is void after a flush, so a paused renderer needs a new sample or end of
        // stream to be ready again.
        if (m_State == State_Paused) m_evComplete.Reset();
    }
    Cancel(true);
    m_pPosition->ResetMediaTime();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    // A flush that ends while stopped leaves the renderer cancelled; only Pause lifts that.
    Cancel(m_State == State_Stopped);
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime(IMediaSample* sample, REFERENCE_TIME start,
                                         REFERENCE_TIME end) {
    for (;;) {
        // Changes before this point are seen below; only later ones need to wake the wait.
        m_evStateChange.Reset();
        ComHolder<IReferenceClock> clock;
        REFERENCE_TIME base = 0;
        bool running = false;
        unsigned run = 0;
        {
            CAutoLock lock(&m_RendererLock);
            if (m_bCancelled) return S_FALSE;
            running = m_State == State_Running;
            run = m_RunCount;
            if (running && m_pRunClock != nullptr) {
                clock = ShareReference(m_pRunClock.get());
                base = m_tRunStart;
            }
        }
        if (!running) {
            // Paused: hold the thread until the state changes.
            WaitForSingleObject(m_evStateChange, INFINITE);
            continue;
        }
        // Fresh copies on each pass, since ShouldDrawSampleNow may alter them and is asked again
        // after every state change.
        REFERENCE_TIME due = start;
        REFERENCE_TIME until = end;
        HRESULT hr = sample != nullptr ? ShouldDrawSampleNow(sample, &due, &until) : S_FALSE;
        // With no clock there is nothing to wait for, so a sample that would wait is due at once.
        // S_OK and failures from ShouldDrawSampleNow end the wait either way.
        if (hr != S_FALSE || clock == nullptr) {
            return hr == S_FALSE ? S_OK : hr;
        }
        // Clears a signal left from an earlier pass, which would make this sample look due.
        m_RenderEvent.Reset();
        DWORD_PTR cookie = 0;
        // Stream time becomes clock time by adding the run's start: base 50,000,000 and due
        // 20,000,000 ask for a signal at 70,000,000.
        hr = clock->AdviseTime(base + due, 0, reinterpret_cast<HEVENT>(HANDLE(m_RenderEvent)),
                               &cookie);
        if (FAILED(hr)) return S_OK;  // a time before the clock's zero is due already
        HANDLE dueOrChange[2] = {m_RenderEvent, m_evStateChange};
        const DWORD woken = WaitForMultipleObjects(2, dueOrChange, FALSE, INFINITE);
        clock->Unadvise(cookie);
        // If both events are set, the lower index is reported, so being due does not rule out a
        // stop or pause; the fields are checked again under the lock. A pause followed by a new
        // run raises m_RunCount from, say, 3 to 4, and the loop then waits against the new start.
        if (woken == WAIT_OBJECT_0) {
            CAutoLock lock(&m_RendererLock);
            if (m_bCancelled) return S_FALSE;
            // Due in a run that a pause has ended since: the next run has its own time.
            if (m_State == State_Running && m_RunCount == run) return S_OK;
        }
    }
}
