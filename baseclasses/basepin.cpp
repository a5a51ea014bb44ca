/*
 * Negotiates a connection between two pins and answers the queries about it. Connect leads through
 * AgreeMediaType and TryMediaTypes to AttemptConnection, which runs CheckConnect, CheckMediaType
 * and SetMediaType here, then ReceiveConnection on the peer, then CompleteConnect.
 * ReceiveConnection runs the same hooks for the side being called. m_Connected marks the
 * connection: it is set before SetMediaType, so the later hooks can already use the peer, and a
 * failure clears it and calls BreakConnect.
 */
#include "baseclasses/basepin.h"

#include <algorithm>

#include "baseclasses/enummediatypes.h"
#include "platform/iamstreamcontrol.h"

namespace {

// Results that say only "not this type"; other failures are worth reporting to the caller.
bool IsPlainRefusal(HRESULT hr) {
    // E_OUTOFMEMORY, for one, is not in this list, so it reaches the caller of Connect in place of
    // the general VFW_E_NO_ACCEPTABLE_TYPES.
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// m_pFilter is a plain pointer: the pin's references are counted on the filter, so a counted one
// would keep the filter alive for good. The HRESULT pointer is left untouched, and a null pName
// gives an empty name.
CBasePin::CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(FALSE),
      m_bCanReconnectWhenActive(FALSE),
      m_bTryMyTypesFirst(FALSE),
      m_pFilter(pFilter),
      m_pQSink(nullptr),
      m_TypeVersion(1),
      m_tStart(),
      m_tStop(MAX_TIME),
      m_dRate(1.0),
      name_(pName != nullptr ? WString(pName) : WString()) {}

// A filter destroys its pins disconnected; a leftover peer reference is only dropped.
CBasePin::~CBasePin() = default;

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Holding a pin thus holds its whole filter. The pin's own m_cRef stays unused, so Release does
// not delete the pin by itself.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

// The lock is held through the whole negotiation, including the calls into the peer.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
    HRESULT hr = S_OK;
    CMediaType wanted(*pmt, &hr);
    // The copy reports its failure through hr, so this check has to come before the type is used.
    if (FAILED(hr)) return hr;
    return AgreeMediaType(pReceivePin, &wanted);
}

// A fully specified type gets one attempt, whose result is returned unchanged. Otherwise each
// side's list is tried in turn, and the first success ends the search.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        bool receiverFirst = !m_bTryMyTypesFirst;
        // With m_bTryMyTypesFirst FALSE, pass 0 compares true with true and picks the receiver,
        // and pass 1 compares false with true and picks this pin. With TRUE the two swap.
        IPin* offering = (pass == 0) == receiverFirst ? pReceivePin : static_cast<IPin*>(this);
        ComHolder<IEnumMediaTypes> types;
        // A side that gives no enumerator is passed over, and its error is not reported.
        if (FAILED(offering->EnumMediaTypes(types.Out()))) continue;
        HRESULT hr = TryMediaTypes(pReceivePin, pmt, types.get());
        if (SUCCEEDED(hr)) return hr;
        // A telling failure is remembered but does not stop the search; a later one replaces it.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && !IsPlainRefusal(hr)) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* offered = nullptr;
        ULONG fetched = 0;
        // Any answer but S_OK with one type ends the list, so an enumerator that fails midway
        // counts as finished.
        if (pEnum->Next(1, &offered, &fetched) != S_OK || fetched != 1) break;
        CMediaType candidate(*offered, &hr);
        DeleteMediaType(offered);
        // Checked only after DeleteMediaType, so that the offered type is freed even when copying
        // it failed.
        if (FAILED(hr)) return hr;
        if (pmt != nullptr && !candidate.MatchesPartial(pmt)) continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        if (!IsPlainRefusal(hr)) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // An overriding CheckConnect may have taken something from the peer before it failed, so
        // BreakConnect runs even this early.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts. S_FALSE is a success code, yet it goes to the else branch and becomes
    // VFW_E_TYPE_NOT_ACCEPTED; failures such as E_OUTOFMEMORY pass through as they are.
    if (hr == S_OK) {
        m_Connected = ShareReference(pReceivePin);
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer has completed its side in ReceiveConnection and must be told to let go;
                // this side is undone below.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || IsPlainRefusal(hr)) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The peer is dropped before BreakConnect here, while DisconnectInternal drops it afterwards,
    // so an override of BreakConnect cannot count on GetConnected being set.
    m_Connected.reset();
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection. It does not call back to undo the connector's side: a
// failure code is enough, as the connector then cleans up after itself.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*pmt, &hr);
    if (SUCCEEDED(hr)) {
        hr = CheckMediaType(&type);
        if (hr != S_OK && (SUCCEEDED(hr) || IsPlainRefusal(hr))) hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    m_Connected = ShareReference(pConnector);
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return hr;
    }
    m_Connected.reset();
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Takes the lock again when called from Disconnect, which a critical section allows its owning
// thread. If BreakConnect fails, the peer is kept and the pin stays connected.
HRESULT CBasePin::DisconnectInternal() {
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected.reset();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected.get();
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    // The caller owns this reference; adding it under the lock keeps the peer from being dropped
    // in between.
    m_Connected->AddRef();
    return S_OK;
}

// On success the caller gets its own copy and must free the format block. Unconnected, it gets an
// empty type with a fixed sample size of 1 along with the error.
STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsConnected()) return CopyMediaType(pmt, &m_mt);
    *pmt = AM_MEDIA_TYPE{};
    pmt->bFixedSizeSamples = TRUE;
    pmt->lSampleSize = 1;
    return VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == nullptr) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The caller has to release this reference to the filter.
    if (m_pFilter != nullptr) m_pFilter->AddRef();
    // A longer name is cut to MAX_PIN_NAME - 1 characters, which leaves the last slot for the
    // terminator.
    size_t length = std::min(name_.size(), static_cast<size_t>(MAX_PIN_NAME - 1));
    std::copy_n(name_.data(), length, pInfo->achName);
    pInfo->achName[length] = 0;
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == nullptr) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

// Returns the full name, uncut, in memory the caller frees with CoTaskMemFree. A name of 5
// characters takes 6 WCHARs with its terminator.
STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == nullptr) return E_POINTER;
    size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*Id == nullptr) return E_OUTOFMEMORY;
    std::copy_n(name_.c_str(), name_.size() + 1, *Id);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    CMediaType type(*pmt, &hr);
    if (FAILED(hr)) return hr;
    hr = CheckMediaType(&type);
    // A refusal by CheckMediaType is an answer, not an error, so each of its failure codes becomes
    // S_FALSE. Only a null pointer or a failed copy is returned as a failure.
    return FAILED(hr) ? S_FALSE : hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new CEnumMediaTypes(this, nullptr);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() {
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() {
    return m_TypeVersion;
}

// Puts existing enumerators out of sync: their Next, Skip and Clone fail until Reset. Needed
// whenever the answers of GetMediaType change.
void CBasePin::IncrementTypeVersion() {
    ++m_TypeVersion;
}

HRESULT CBasePin::Active() {
    return S_OK;
}

HRESULT CBasePin::Inactive() {
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION direction;
    HRESULT hr = pPin->QueryDirection(&direction);
    if (FAILED(hr)) return hr;
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}

// CEnumMediaTypes stops at anything but S_OK, so a pin that does not override this offers an empty
// list and connects by the peer's types.
HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return E_UNEXPECTED;
}
