// CBaseOutputPin: an output pin that pushes samples into a peer's IMemInputPin. At connection it
// agrees an allocator with the peer (DecideAllocator, sized by the derived DecideBufferSize);
// the allocator is committed while the filter is active and decommitted when it stops.
#pragma once

#include "baseclasses/basepin.h"
#include "platform/imeminputpin.h"

class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Agrees the allocator.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The peer must offer IMemInputPin (E_NOINTERFACE otherwise).
    HRESULT CheckConnect(IPin* pPin) override;
    // Releases the allocator and the peer's IMemInputPin.
    HRESULT BreakConnect() override;

    // The peer's allocator if it offers one that takes our buffer sizes, else our own
    // (InitAllocator); the choice is announced with NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Sets the allocator's properties from the peer's requirements in ppropInputRequest.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc,
                                     ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // A free sample of the agreed allocator; blocks while all are in use, fails once the
    // allocator is decommitted.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Hands a sample to the peer's Receive; VFW_E_NOT_CONNECTED without a peer.
    virtual HRESULT Deliver(IMediaSample* pSample);
    // The stream calls on the peer; VFW_E_NOT_CONNECTED without a peer.
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Commits and decommits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // An output pin receives no stream calls.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

  protected:
    ComHolder<IMemAllocator> m_pAllocator;
    ComHolder<IMemInputPin> m_pInputPin;
};
