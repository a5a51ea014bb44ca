/*
 * Lets the owning filter decide each step of an input connection and handle each stream call,
 * while the base pin keeps the pin's own state. Most connection steps ask the filter first and
 * stop at its failure; SetMediaType stores the type in the base before telling the filter. Receive
 * and EndOfStream hold m_csReceive, while the flush calls take the pin lock m_pLock, so a flush
 * can begin while a Receive is still waiting inside the filter.
 */
#include "baseclasses/transforminputpin.h"

#include "baseclasses/transformfilter.h"
#include "baseclasses/transformoutputpin.h"

CTransformInputPin::CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter,
                                       HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// With the output unconnected, a type that passes CheckInputType is enough. The filter's m_pOutput
// must already be set, as it is used without a null test.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn) {
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    if (hr != S_OK) return hr;
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    if (output->IsConnected())
        return m_pTransformFilter->CheckTransform(mtIn, &output->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    CTransformOutputPin* output = m_pTransformFilter->m_pOutput;
    // m_mt already holds the new input type here. An S_FALSE from CheckTransform counts as a
    // mismatch, just like a failure.
    if (output->IsConnected() &&
        m_pTransformFilter->CheckTransform(&m_mt, &output->CurrentMediaType()) != S_OK) {
        m_pTransformFilter->ReconnectPin(output, nullptr);
    }
    return S_OK;
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock receiving(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE from the base, as during a flush, also ends the call here, so the filter sees only
    // samples the base accepted.
    if (hr != S_OK) return hr;
    hr = m_pTransformFilter->Receive(pSample);
    if (FAILED(hr) && IsFlushing()) return S_FALSE;
    return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock receiving(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The base goes first: it marks the pin as flushing, so new samples are refused before the
    // filter handles the flush, and Receive can recognise a failure the flush caused.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Reverse order of BeginFlush: the filter finishes its flush while this pin still refuses
    // samples, and only then does the base let them in.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}
