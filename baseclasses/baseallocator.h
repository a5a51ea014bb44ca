// CBaseAllocator: the free list, commit state and blocking GetBuffer of an allocator of
// CMediaSample objects. A derived allocator creates the samples in Alloc and destroys them in
// Free; Free runs once the allocator is decommitted and every sample is back.
#pragma once

#include <vector>

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "platform/imemallocator.h"

class CMediaSample;

class CBaseAllocator : public CUnknown, public IMemAllocator {
  public:
    CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Only an alignment of 1 (VFW_E_BADALIGN); see ApplyProperties for the rest.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // Allocates on the first commit after a change; cancels a decommit still waiting for samples.
    STDMETHODIMP Commit() override;
    // Releases every thread blocked in GetBuffer (they get VFW_E_NOT_COMMITTED); the buffers are
    // freed now or, if samples are out, when the last one comes back.
    STDMETHODIMP Decommit() override;
    // Blocks until a sample is free unless dwFlags has AM_GBF_NOWAIT (then VFW_E_TIMEOUT).
    // VFW_E_NOT_COMMITTED when not committed. The times are not stamped on the sample.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                           REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    // Takes back a sample of this allocator whose last reference went.
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  protected:
    // Refused with VFW_E_ALREADY_COMMITTED while committed and VFW_E_BUFFERS_OUTSTANDING while
    // samples are out; otherwise stores the request as given and reports it in pActual.
    HRESULT ApplyProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* pActual);
    // VFW_E_SIZENOTSET without usable properties; S_FALSE when the samples already exist as
    // the properties ask; S_OK when the derived allocator must create them.
    virtual HRESULT Alloc();
    // Destroys every sample; called with the lock held and all samples free.
    virtual void Free() = 0;

    CCritSec m_cs;
    // Free samples; while allocated, m_lAllocated counts all of them.
    std::vector<CMediaSample*> m_lFree;
    LONG m_lAllocated;
    LONG m_lCount;
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    BOOL m_bChanged;
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress;

  private:
    // Set when a sample comes back or the allocator is decommitted; reset by a waiter that finds
    // the free list empty, under m_cs, so a return is never missed.
    CAMEvent sampleFreed_;
    LONG waiting_;
};
