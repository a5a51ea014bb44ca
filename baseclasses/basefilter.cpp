/*
 * Moves a filter between stopped, paused and running, and carries the changes to its connected
 * pins. Pins get Active when the filter leaves the stopped state, Run when it starts running and
 * Inactive when it stops. Transitions, clock and graph membership change under m_pLock, which
 * nested calls such as Run to Pause take again, so the lock must be recursive. Samples do not pass
 * through here; pins use the filter to reach each other and to send events to the graph.
 */
#include "baseclasses/basefilter.h"

#include <algorithm>

#include "baseclasses/basepin.h"
#include "baseclasses/enumpins.h"

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pGraph(nullptr),
      m_pSink(nullptr),
      m_PinVersion(1) {}

CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

CBaseFilter::~CBaseFilter() = default;

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == nullptr) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        // Every connected pin is told, even after one of them failed.
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Inactive();
            // Only the first failure is reported: if pins 0 and 2 both fail, the caller gets pin
            // 0's code. The state still becomes stopped.
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Coming from running, only the state changes: the pins were activated on leaving the stopped
    // state and are not told again.
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Active();
            if (FAILED(hr)) return hr;
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Stored before the pins start, so a pin that asks for StreamTime inside its Run already gets
    // the new base. A further Run while running changes this time and nothing else.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Run(tStart);
            if (FAILED(hr)) return hr;
        }
    }
    m_State = State_Running;
    return S_OK;
}

// Reads the atomic state without m_pLock, so the caller is not held up by a transition in
// progress; until that ends it sees the old state. The timeout is not used.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (State == nullptr) return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    m_pClock = ShareReference(pClock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The caller receives a reference of its own and must release it. Without a clock it gets
    // null, still with S_OK.
    if (m_pClock != nullptr) m_pClock->AddRef();
    *pClock = m_pClock.get();
    return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    CAutoLock lock(m_pLock);
    if (m_pClock == nullptr) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) return hr;
    // In units of 100 ns: a start time of 5,000,000 and a clock at 15,000,000 give 10,000,000,
    // which is one second. Before the start time is reached the result is negative.
    rtStream = now - m_tStart;
    return S_OK;
}

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new CEnumPins(this, nullptr);
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (Id == nullptr || ppPin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        // A pin is identified by its name; if two pins share one, the lower index wins. The
        // reference added here belongs to the caller.
        if (pin != nullptr && WString(pin->Name()) == Id) {
            pin->AddRef();
            *ppPin = pin;
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // One place is kept for the terminator, so a name of MAX_FILTER_NAME characters loses its last
    // one.
    size_t length = std::min(name_.size(), static_cast<size_t>(MAX_FILTER_NAME - 1));
    std::copy_n(name_.data(), length, pInfo->achName);
    pInfo->achName[length] = 0;
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // A null graph makes the filter leave: graph and sink are both cleared. This has to happen
    // before the graph is destroyed, because neither pointer keeps its object alive.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph != nullptr) {
        // Kept without a reference, like the graph itself.
        ComHolder<IMediaEventSink> sink;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, sink.OutVoid())))
            m_pSink = sink.get();
    }
    name_ = pName != nullptr ? WString(pName) : WString();
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr) return E_NOTIMPL;
    // Whatever the caller passed as EventParam2 is replaced. The cast names IBaseFilter because
    // the class has several bases, whose addresses within the object can differ.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE*) {
    if (m_pGraph == nullptr) return E_NOINTERFACE;
    return m_pGraph->Reconnect(pPin);
}

LONG CBaseFilter::GetPinVersion() {
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion() {
    ++m_PinVersion;
}
