/*
 * Answers the output side of a connection from the filter, with the input pin's type as the fixed
 * half of each check. The input must therefore connect first; GetMediaType then offers types,
 * CheckMediaType tests each against the input's, and SetMediaType stores the choice before telling
 * the filter. Seeking goes through a helper object made on first request and kept until the pin is
 * destroyed. WithdrawBuffers and RestoreBuffers act on the allocator settled during connection and
 * belong in that order around a flush.
 */
#include "baseclasses/transformoutputpin.h"

#include "baseclasses/pospassthru.h"
#include "baseclasses/transformfilter.h"
#include "baseclasses/transforminputpin.h"

CTransformOutputPin::CTransformOutputPin(const char* pObjectName,
                                         CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter),
      m_pPosition(nullptr) {}

CTransformOutputPin::~CTransformOutputPin() {
    // Gives up the one reference taken at creation; the pointer is still null if no seeking
    // interface was ever requested.
    if (m_pPosition != nullptr) m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // Held across test and creation, so two simultaneous queries cannot each build a helper.
        CAutoLock lock(m_pLock);
        if (m_pPosition == nullptr) {
            m_pPosition =
                new CPosPassThru("Transform output pin position", static_cast<IPin*>(this), nullptr,
                                 m_pTransformFilter->m_pInput);
            // The helper has this pin as its outer object, so an ordinary AddRef would count on
            // the pin; the non-delegating call counts on the helper itself. Later queries reuse
            // the same object.
            m_pPosition->NonDelegatingAddRef();
        }
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
    CTransformInputPin* input = m_pTransformFilter->m_pInput;
    if (!input->IsConnected()) return E_UNEXPECTED;
    // The argument order is input type, then output type, as in the input pin's own check.
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAllocator,
                                              ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAllocator, pProp);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
    // The sender is ignored, and the caller gets PassNotify's result.
    return m_pTransformFilter->m_pInput->PassNotify(q);
}

HRESULT CTransformOutputPin::WithdrawBuffers() {
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CTransformOutputPin::RestoreBuffers() {
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // In the stopped state the allocator stays decommitted and the call still succeeds, so a flush
    // on a stopped graph is no error.
    if (IsStopped()) return S_OK;  // Pause commits them again
    return m_pAllocator->Commit();
}
