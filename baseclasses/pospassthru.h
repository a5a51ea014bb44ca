// CPosPassThru: IMediaSeeking and IMediaPosition of a filter that does not seek itself, passed
// to the upstream filter through the pin that an input pin is connected to. Without a connected
// peer offering the interface, every method returns E_NOTIMPL. The current position comes from
// GetMediaTime when a derived class can tell it, else from upstream.
#pragma once

#include "baseclasses/mediaposition.h"
#include "platform/imediaseeking.h"
#include "platform/ipin.h"

class CPosPassThru : public CMediaPosition, public IMediaSeeking {
  public:
    // pPin is the input pin whose peer is asked; it is not referenced (it outlives this object).
    // E_POINTER through phr for a null pin.
    CPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    // A rate of 0 is refused with E_INVALIDARG.
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

    // Nothing to refresh in the base; a derived class reacting to seeks may override it.
    virtual HRESULT ForceRefresh() { return S_OK; }

  protected:
    // The peer's interfaces with a reference; E_NOTIMPL when not connected or not offered.
    HRESULT GetPeer(IMediaPosition** ppMP);
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);
    // The position of the media being rendered, in the current time format; E_FAIL when unknown.
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

  private:
    template <class Call>
    HRESULT Seeking(Call call);
    template <class Call>
    HRESULT Position(Call call);

    IPin* m_pPin;
};
