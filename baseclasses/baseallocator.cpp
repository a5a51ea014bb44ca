/*
 * Lends out samples from a free list and takes them back. SetProperties stores the sizes, Commit
 * asks the virtual Alloc for the samples, GetBuffer pops one and ReleaseBuffer pushes it back. The
 * list, the flags and the waiter count are guarded by m_cs; the event only wakes threads, which
 * then check the state again under the lock.
 */
#include "baseclasses/baseallocator.h"

#include "baseclasses/mediasample.h"

CBaseAllocator::CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT*)
    : CUnknown(pName, pUnk),
      m_lAllocated(0),
      m_lCount(0),
      m_lSize(0),
      m_lAlignment(0),
      m_lPrefix(0),
      m_bChanged(FALSE),
      m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE),
      sampleFreed_(TRUE),
      waiting_(0) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
    if (pRequest->cbAlign != 1) return VFW_E_BADALIGN;
    return ApplyProperties(*pRequest, pActual);
}

HRESULT CBaseAllocator::ApplyProperties(const ALLOCATOR_PROPERTIES& request,
                                        ALLOCATOR_PROPERTIES* pActual) {
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // A sample still out makes the counts differ: with m_lAllocated at 4 and 3 samples on the free
    // list, the change is refused. Before the first allocation both are 0 and it passes.
    if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
    m_lCount = request.cBuffers;
    m_lSize = request.cbBuffer;
    m_lAlignment = request.cbAlign;
    m_lPrefix = request.cbPrefix;
    m_bChanged = TRUE;
    *pActual = request;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == nullptr) return E_POINTER;
    CAutoLock lock(&m_cs);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    // S_FALSE is a success code, so Commit carries on with the samples that already exist.
    return (m_lAllocated > 0 && !m_bChanged) ? S_FALSE : S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return S_OK;
    // Samples still out from before keep their buffers, which stay in use.
    m_bDecommitInProgress = FALSE;
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    if (m_lAllocated == static_cast<LONG>(m_lFree.size())) {
        Free();
    } else {
        m_bDecommitInProgress = TRUE;
    }
    // Woken waiters find m_bCommitted false and leave. Without this they could stay blocked, since
    // a return need not follow.
    if (waiting_ > 0) sampleFreed_.Set();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    bool waited = false;
    for (;;) {
        {
            CAutoLock lock(&m_cs);
            // Undone before any exit below, so a thread that leaves or waits again is never
            // counted twice.
            if (waited) --waiting_;
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_lFree.empty()) {
                sample = m_lFree.back();
                m_lFree.pop_back();
                break;
            }
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            sampleFreed_.Reset();
            ++waiting_;
        }
        // Waits outside the lock because ReleaseBuffer needs m_cs to return a sample. The event is
        // manual reset and wakes all waiters: if one sample comes back to three of them, one takes
        // it and the others loop and wait again.
        sampleFreed_.Wait();
        waited = true;
    }
    // Each sample out keeps its allocator alive; ReleaseBuffer gives the reference back.
    AddRef();
    sample->m_cRef = 1;
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == nullptr) return E_POINTER;
    {
        CAutoLock lock(&m_cs);
        m_lFree.push_back(static_cast<CMediaSample*>(pBuffer));
        if (waiting_ > 0) sampleFreed_.Set();
        if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
    }
    // Done after the lock is dropped: this may be the last reference, and destroying the allocator
    // would destroy m_cs while it is still held.
    Release();
    return S_OK;
}
