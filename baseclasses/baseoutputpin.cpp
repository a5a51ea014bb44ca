/*
 * Pushes samples and stream events from an output pin to the connected input pin. CheckConnect
 * fetches the peer's IMemInputPin, CompleteConnect uses it to settle on an allocator, and Active
 * commits that allocator so that GetDeliveryBuffer can hand out samples. Samples go through
 * m_pInputPin, while end of stream, flushes and segments go through m_Connected.
 */
#include "baseclasses/baseoutputpin.h"

#include "baseclasses/memallocator.h"

CBaseOutputPin::CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    return DecideAllocator(m_pInputPin.get(), m_pAllocator.Out());
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    hr = pPin->QueryInterface(IID_IMemInputPin, m_pInputPin.OutVoid());
    if (FAILED(hr)) m_pInputPin.release();  // a failed call leaves no reference behind
    return hr;
}

HRESULT CBaseOutputPin::BreakConnect() {
    // Decommitted before the reference is dropped, because a thread blocked in GetBuffer would
    // otherwise go on waiting.
    if (m_pAllocator != nullptr) m_pAllocator->Decommit();
    m_pAllocator.reset();
    m_pInputPin.reset();
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The peer's needs are a starting point only; most pins state none.
    pPin->GetAllocatorRequirements(&request);
    // The request starts zeroed and a peer that states no needs leaves it so. Zero is no usable
    // alignment, and CBaseAllocator accepts only 1.
    if (request.cbAlign == 0) request.cbAlign = 1;

    ComHolder<IMemAllocator> allocator;
    const auto agree = [&](HRESULT hr) {
        // Each step runs only if the one before succeeded, so the peer is told of an allocator
        // only after its buffer size is settled. FALSE means the samples are not read-only.
        if (SUCCEEDED(hr)) hr = DecideBufferSize(allocator.get(), &request);
        if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator.get(), FALSE);
        return hr;
    };
    // The peer's allocator first, then one of our own.
    HRESULT hr = agree(pPin->GetAllocator(allocator.Out()));
    // Reached when any step fails with the peer's allocator, including a refused buffer size.
    if (FAILED(hr)) hr = agree(InitAllocator(allocator.Out()));
    if (FAILED(hr)) return hr;
    *ppAlloc = allocator.release();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    return CreateMemoryAllocator(ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (m_pAllocator == nullptr) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // Until this commit, a CBaseAllocator answers GetBuffer with VFW_E_NOT_COMMITTED.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // Also releases a streaming thread blocked in GetDeliveryBuffer, so that it can finish.
    return m_pAllocator->Decommit();
}

// End of stream and flushes travel downstream and arrive at input pins, so an output pin refuses
// them.
STDMETHODIMP CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}
STDMETHODIMP CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}
STDMETHODIMP CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}
