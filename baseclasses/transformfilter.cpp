/*
 * Turns each media sample from the input pin into at most one output sample. Receive gets a buffer
 * through InitializeOutputSample, has the derived Transform fill it and delivers it; end of
 * stream, flushes and segments go on to the output pin. Pause and Stop bracket this with
 * StartStreaming and StopStreaming, taking the filter lock first and the receive lock second.
 * m_bSampleSkipped carries a drop over to the next output sample.
 */
#include "baseclasses/transformfilter.h"

#include "baseclasses/transforminputpin.h"
#include "baseclasses/transformoutputpin.h"
#include "platform/com_holder.h"
#include "platform/evcode.h"

CTransformFilter::CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid),
      m_pInput(new CTransformInputPin("Transform input pin", this, nullptr, WSTR("In"))),
      m_pOutput(new CTransformOutputPin("Transform output pin", this, nullptr, WSTR("Out"))),
      m_bEOSDelivered(FALSE),
      m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE) {}

CTransformFilter::~CTransformFilter() {
    delete m_pOutput;
    delete m_pInput;
}

CBasePin* CTransformFilter::GetPin(int n) {
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // nothing changes
    } else if (!m_pInput->IsConnected()) {
        // m_bEOSDelivered keeps the end of stream from being sent again when the filter goes from
        // running back to paused; Stop clears it for the next start.
        if (!m_bEOSDelivered && m_pOutput->IsConnected()) m_pOutput->DeliverEndOfStream();
        m_bEOSDelivered = TRUE;
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Going from running to paused does not start streaming again. From stopped,
        // StartStreaming comes before the base Pause activates the pins, so the derived filter is
        // ready for the first sample; if it fails, the filter stays stopped.
        if (m_State == State_Stopped) {
            CAutoLock receiving(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause does not call StartStreaming while a pin is unconnected, so there is no StopStreaming
    // to match it here.
    if (!m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Both allocators are decommitted before the receive lock is taken: a Receive blocked in
    // the output's GetBuffer (downstream holds every buffer) returns instead of holding the
    // lock this waits for.
    m_pInput->Inactive();
    m_pOutput->Inactive();
    CAutoLock receiving(&m_csReceive);
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
    // A derived filter that overrides neither this nor Receive fails on its first media sample,
    // and the error goes back upstream.
    return E_UNEXPECTED;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
    ComHolder<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(pSample, out.Out());
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, out.get());
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out.get());
        // Cleared only after InitializeOutputSample has read it for this sample. If the second of
        // three samples is dropped, the third goes out marked as a discontinuity and a fourth does
        // not.
        m_bSampleSkipped = FALSE;
    } else if (hr == S_FALSE) {
        m_bSampleSkipped = TRUE;
        // The event goes out for the first drop only, until Pause clears the flag.
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        // S_FALSE from Receive would tell the upstream filter to stop sending, but a dropped
        // sample must not end the stream.
        hr = S_OK;
    }
    return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample,
                                                 IMediaSample** ppOutSample) {
    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    const DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    REFERENCE_TIME start = props->tStart;
    REFERENCE_TIME stop = props->tStop;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &start : nullptr,
                                              timed ? &stop : nullptr, flags);
    if (FAILED(hr)) return hr;
    if (timed) {
        // A sample may have a start time and no stop time; the null pointer passes that on instead
        // of a made-up stop.
        const bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
        out->SetTime(&start, stopped ? &stop : nullptr);
    }
    out->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0 ? TRUE : FALSE);
    out->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0 ? TRUE : FALSE);
    const bool discontinuity =
        (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_bSampleSkipped;
    out->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    // Media times are copied only if the input sample has them.
    if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    *ppOutSample = out;
    return S_OK;
}

HRESULT CTransformFilter::EndOfStream() {
    // Nothing is held back here, so an override that keeps output pending must deliver it before
    // this call.
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
    // Paired with RestoreBuffers in EndFlush; an override of either flush method should keep the
    // two matched.
    m_pOutput->WithdrawBuffers();
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
    m_pOutput->RestoreBuffers();
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

// This default and the three below ignore their arguments and change no state, so an override need
// not call them.
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) {
    return S_OK;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}
