// CTransformOutputPin: the output pin of a CTransformFilter. It connects only after the input
// pin; its types, type checks and buffer sizes come from the filter. Seeking asked of it goes
// upstream through the input pin (CPosPassThru).
#pragma once

#include "baseclasses/baseoutputpin.h"

class CPosPassThru;
class CTransformFilter;

class CTransformOutputPin : public CBaseOutputPin {
  public:
    CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                        LPCWSTR pName);
    ~CTransformOutputPin() override;

    // IMediaSeeking and IMediaPosition pass to the upstream filter.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // E_UNEXPECTED while the input pin is unconnected.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CheckMediaType(const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;

    // Quality messages from downstream go to the upstream filter.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // A flush takes the output buffers back, freeing a Receive that waits for one (downstream
    // may hold every buffer until it renders); EndFlush gives them out again.
    HRESULT WithdrawBuffers();
    HRESULT RestoreBuffers();

    const CMediaType& CurrentMediaType() const { return m_mt; }

  private:
    CTransformFilter* m_pTransformFilter;
    CPosPassThru* m_pPosition;
};
