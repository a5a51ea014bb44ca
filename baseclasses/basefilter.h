// CBaseFilter: the state machine, clock, graph membership, events and pin enumeration that every
// filter shares. A derived filter supplies its pins through GetPinCount and GetPin.
#pragma once

#include <atomic>

#include "baseclasses/combase.h"
#include "baseclasses/reftime.h"
#include "baseclasses/wxutil.h"
#include "platform/com_holder.h"
#include "platform/ifiltergraph.h"
#include "platform/imediaeventsink.h"
#include "platform/wstring.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
  public:
    // pLock is the filter's state lock, usually shared with its pins; the filter does not own it.
    CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter. Stop and Pause from stopped reach only connected pins (Inactive, Active);
    // Run from stopped pauses first, through the virtual Pause.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph and its event sink without a reference: the graph holds the filter.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // The clock's time minus the start time given to Run; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);

    BOOL IsActive();
    BOOL IsStopped() const { return m_State == State_Stopped; }

    // Sends an event to the graph's event sink; EC_COMPLETE carries this filter as param2.
    // E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    // Asks the graph to reconnect pPin; pmt is not used (the graph reconnects with any type).
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    // Changes whenever the set of pins changes, so that pin enumerators notice.
    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

  protected:
    std::atomic<FILTER_STATE> m_State;
    ComHolder<IReferenceClock> m_pClock;
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    IFilterGraph* m_pGraph;
    IMediaEventSink* m_pSink;
    std::atomic<LONG> m_PinVersion;

  private:
    WString name_;
};
