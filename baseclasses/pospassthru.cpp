/*
 * Hands seek and position calls to whatever pin is connected upstream, without holding any
 * position state of its own. Each IMediaSeeking call is wrapped in a lambda and run by Seeking,
 * each IMediaPosition call by Position; both look the peer up through PeerInterface, make one call
 * and let the reference go. The two current-position getters try GetMediaTime first and go
 * upstream only if it fails. The stored pin pointer is the sole link to the graph, so the pin has
 * to stay valid as long as this object is used.
 */
#include "baseclasses/pospassthru.h"

#include "baseclasses/reftime.h"
#include "platform/com_holder.h"

// phr is written only on failure, so a caller has to initialise it to S_OK. With a null pin the
// object still exists, and its lookups end in E_NOTIMPL.
CPosPassThru::CPosPassThru(const char* pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CMediaPosition(pName, pUnk), m_pPin(pPin) {
    if (pPin == nullptr && phr != nullptr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // The cast picks the IMediaSeeking base of this object, whose vtable differs from that of the
    // CMediaPosition side; other interfaces are left to the base class.
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// Leaves *out null on every failure and holding one reference, owned by the caller, on success.
// The reference to the peer pin itself is dropped on return by the holder.
template <class Interface>
HRESULT PeerInterface(IPin* pin, REFIID iid, Interface** out) {
    *out = nullptr;
    if (pin == nullptr) return E_NOTIMPL;
    ComHolder<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.Out()))) return E_NOTIMPL;
    HRESULT hr = peer->QueryInterface(iid, reinterpret_cast<void**>(out));
    if (FAILED(hr)) {
        *out = nullptr;
        // Whatever code the query failed with, callers see the single answer E_NOTIMPL, the same
        // as for an unconnected pin.
        return E_NOTIMPL;
    }
    return S_OK;
}

}  // namespace

HRESULT CPosPassThru::GetPeer(IMediaPosition** ppMP) {
    return PeerInterface(m_pPin, IID_IMediaPosition, ppMP);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    return PeerInterface(m_pPin, IID_IMediaSeeking, ppMS);
}

// The failure is what sends GetCurrentPosition and get_CurrentPosition upstream. An override must
// accept a null pEndTime, since both of them pass one.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) {
    return E_FAIL;
}

// The peer is looked up anew on every call, so a pin reconnected elsewhere is followed without any
// update here. The lambda runs before this returns, which is why the callers may capture their
// parameters by reference.
template <class Call>
HRESULT CPosPassThru::Seeking(Call call) {
    ComHolder<IMediaSeeking> peer;
    HRESULT hr = GetPeerSeeking(peer.Out());
    if (FAILED(hr)) return hr;
    return call(peer.get());
}

// Same pattern as Seeking, for the interface whose times are REFTIME seconds in floating point.
template <class Call>
HRESULT CPosPassThru::Position(Call call) {
    ComHolder<IMediaPosition> peer;
    HRESULT hr = GetPeer(peer.Out());
    if (FAILED(hr)) return hr;
    return call(peer.get());
}

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    return Seeking([&](IMediaSeeking* s) { return s->GetCapabilities(pCapabilities); });
}
// The DWORD is both input and output: it carries the capabilities asked about to the peer, which
// writes its answer to the same place.
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    return Seeking([&](IMediaSeeking* s) { return s->CheckCapabilities(pCapabilities); });
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) {
    return Seeking([&](IMediaSeeking* s) { return s->IsFormatSupported(pFormat); });
}
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) {
    return Seeking([&](IMediaSeeking* s) { return s->QueryPreferredFormat(pFormat); });
}
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) {
    return Seeking([&](IMediaSeeking* s) { return s->GetTimeFormat(pFormat); });
}
// The peer's HRESULT is returned unchanged, so a success code such as S_FALSE keeps its meaning
// for the caller.
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) {
    return Seeking([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(pFormat); });
}
// No copy of the format is kept here; GetTimeFormat asks the peer again.
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) {
    return Seeking([&](IMediaSeeking* s) { return s->SetTimeFormat(pFormat); });
}
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) {
    return Seeking([&](IMediaSeeking* s) { return s->GetDuration(pDuration); });
}
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) {
    return Seeking([&](IMediaSeeking* s) { return s->GetStopPosition(pStop); });
}
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == nullptr) return E_POINTER;
    // A position known locally wins, and the peer is then not contacted at all, so this can
    // succeed even on an unconnected pin.
    if (SUCCEEDED(GetMediaTime(pCurrent, nullptr))) return S_OK;
    return Seeking([&](IMediaSeeking* s) { return s->GetCurrentPosition(pCurrent); });
}
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat) {
    return Seeking([&](IMediaSeeking* s) {
        return s->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    });
}
// Both positions go as pointers, so values the peer writes back land directly in the caller's
// variables.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    return Seeking([&](IMediaSeeking* s) {
        return s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
    });
}
// Both values come from the peer; unlike GetCurrentPosition, this does not consult GetMediaTime.
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    return Seeking([&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    return Seeking([&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) {
    // Checked before the lookup, so a zero rate gives E_INVALIDARG even when nothing is connected.
    // Negative rates are left for the peer to judge.
    if (dRate == 0.0) return E_INVALIDARG;
    return Seeking([&](IMediaSeeking* s) { return s->SetRate(dRate); });
}
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) {
    return Seeking([&](IMediaSeeking* s) { return s->GetRate(pdRate); });
}
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) {
    return Seeking([&](IMediaSeeking* s) { return s->GetPreroll(pllPreroll); });
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength) {
    return Position([&](IMediaPosition* p) { return p->get_Duration(plength); });
}
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime) {
    return Position([&](IMediaPosition* p) { return p->put_CurrentPosition(llTime); });
}
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime) {
    if (pllTime == nullptr) return E_POINTER;
    // A local receives the time because GetMediaTime yields integer units while the caller wants
    // seconds: 25,000,000 becomes 2.5. Converting to double before dividing keeps the fraction.
    LONGLONG now = 0;
    if (SUCCEEDED(GetMediaTime(&now, nullptr))) {
        *pllTime = static_cast<double>(now) / static_cast<double>(UNITS);
        return S_OK;
    }
    return Position([&](IMediaPosition* p) { return p->get_CurrentPosition(pllTime); });
}
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime) {
    return Position([&](IMediaPosition* p) { return p->get_StopTime(pllTime); });
}
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime) {
    return Position([&](IMediaPosition* p) { return p->put_StopTime(llTime); });
}
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime) {
    return Position([&](IMediaPosition* p) { return p->get_PrerollTime(pllTime); });
}
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime) {
    return Position([&](IMediaPosition* p) { return p->put_PrerollTime(llTime); });
}
STDMETHODIMP CPosPassThru::put_Rate(double dRate) {
    // Same rule as in SetRate, so neither interface lets a zero rate through.
    if (dRate == 0.0) return E_INVALIDARG;
    return Position([&](IMediaPosition* p) { return p->put_Rate(dRate); });
}
STDMETHODIMP CPosPassThru::get_Rate(double* pdRate) {
    return Position([&](IMediaPosition* p) { return p->get_Rate(pdRate); });
}
STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward) {
    return Position([&](IMediaPosition* p) { return p->CanSeekForward(pCanSeekForward); });
}
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward) {
    return Position([&](IMediaPosition* p) { return p->CanSeekBackward(pCanSeekBackward); });
}
