// CTransformInputPin: the input pin of a CTransformFilter. Type checks and connection steps go
// to the filter; the stream calls run under the filter's receive lock (Receive, EndOfStream)
// or filter lock (flushes) and are passed on through the filter's virtual methods.
#pragma once

#include "baseclasses/baseinputpin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
  public:
    CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                       LPCWSTR pName);

    // The filter's CheckInputType, and its CheckTransform against a connected output's type.
    HRESULT CheckMediaType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    // A connected output pin whose type no longer fits the new input type is reconnected.
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    // A Receive that fails because a flush began meanwhile (its output buffer was taken
    // back) reports S_FALSE, as a dropped sample, not an error that would end the stream.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    // VFW_E_NOT_CONNECTED unless both pins are connected.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    const CMediaType& CurrentMediaType() const { return m_mt; }

  private:
    CTransformFilter* m_pTransformFilter;
};
