/*
 * Implements the pins of the stock filters: identity, connection state and the connecting
 * handshake. An output pin proposes its offered types to the peer one by one; an input pin checks
 * a proposal with Accepts, and each side then records the other through SetConnection. Connection
 * state is guarded by the owning filter's lock, and reference counts are the filter's too.
 * Connecting and disconnecting both require a stopped filter.
 */
#include "platform/stockpin.h"

#include <cstring>

#include "platform/evcode.h"
#include "platform/stockenum.h"
#include "platform/stockmediatype.h"

// The owner is kept as a plain pointer and must outlive the pin.
StockPin::StockPin(StockPinOwner* owner, const WCHAR* name, PIN_DIRECTION direction)
    : owner_(owner), name_(name), direction_(direction) {}

StockPin::~StockPin() {
    if (peer_ != nullptr) peer_->Release();
}

// FindInterface returns a bare pointer; the AddRef below supplies the caller's reference for it as
// well.
STDMETHODIMP StockPin::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv =
        riid == IID_IUnknown || riid == IID_IPin ? static_cast<IPin*>(this) : FindInterface(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The pin has no count of its own: a client that holds only the pin keeps the whole filter alive.
STDMETHODIMP_(ULONG) StockPin::AddRef() {
    return owner_->Filter()->AddRef();
}
STDMETHODIMP_(ULONG) StockPin::Release() {
    return owner_->Filter()->Release();
}

bool StockPin::IsConnected() {
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    return peer_ != nullptr;
}

// Does not release an earlier peer, so callers must first check that the pin is unconnected. Only
// the two GUIDs of the type are kept, which leaves no format block to own.
void StockPin::SetConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
    peer->AddRef();
    peer_ = peer;
    SetPlainMediaType(&type_, type.majortype, type.subtype);
}

STDMETHODIMP StockPin::Disconnect() {
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    // Tested before the connection, so a running filter gets this error even when the pin has no
    // peer.
    if (owner_->CurrentState() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (peer_ == nullptr) return S_FALSE;
    // Clears this side only; the peer keeps its reference on this pin until it is disconnected
    // itself.
    peer_->Release();
    peer_ = nullptr;
    type_ = AM_MEDIA_TYPE{};
    return S_OK;
}

STDMETHODIMP StockPin::ConnectedTo(IPin** pin) {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

STDMETHODIMP StockPin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    if (peer_ == nullptr) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // The copy has no format block, so the caller has nothing to free inside it.
    SetPlainMediaType(pmt, type_.majortype, type_.subtype);
    return S_OK;
}

STDMETHODIMP StockPin::QueryPinInfo(PIN_INFO* info) {
    if (info == nullptr) return E_POINTER;
    info->pFilter = owner_->Filter();
    // This reference belongs to the caller, who must release pFilter.
    info->pFilter->AddRef();
    info->dir = direction_;
    // Longer names are cut to leave room for the terminator; QueryId returns the name in full.
    size_t chars = std::min<size_t>(name_.size(), MAX_PIN_NAME - 1);
    std::memcpy(info->achName, name_.data(), chars * sizeof(WCHAR));
    info->achName[chars] = 0;
    return S_OK;
}

STDMETHODIMP StockPin::QueryDirection(PIN_DIRECTION* direction) {
    if (direction == nullptr) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

STDMETHODIMP StockPin::QueryId(LPWSTR* id) {
    if (id == nullptr) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
    if (*id == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), (name_.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

STDMETHODIMP StockPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return E_POINTER;
    // S_FALSE is also a success code, so callers must compare with S_OK to notice a refusal.
    return Accepts(*pmt) ? S_OK : S_FALSE;
}

STDMETHODIMP StockPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    return CreateMediaTypeEnumerator(OfferedTypes(), out);
}

STDMETHODIMP StockPin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP StockOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
    if (receivePin == nullptr) return E_POINTER;
    // Held across the calls into the peer, so state and connection cannot be changed by another
    // thread halfway. IsConnected and CurrentState lock it again, which the recursive mutex
    // allows.
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (owner_->CurrentState() != State_Stopped) return VFW_E_NOT_STOPPED;
    // Starts as the wrong direction, so a peer that reports success without setting it is refused.
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(receivePin->QueryDirection(&direction)) || direction != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    std::vector<AM_MEDIA_TYPE> offered = OfferedTypes();
    // Returned only if the caller's type rules out every offer. Otherwise the result is the peer's
    // last answer: if it refuses two types, the second refusal is returned.
    HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const AM_MEDIA_TYPE& type : offered) {
        // A partial type from the caller narrows the choice; GUID_NULL leaves it open.
        if (pmt != nullptr && ((pmt->majortype != GUID_NULL && pmt->majortype != type.majortype) ||
                               (pmt->subtype != GUID_NULL && pmt->subtype != type.subtype))) {
            continue;
        }
        // The peer's answer is the connection's result: a demultiplexer that reads the
        // stream while connecting reports why it refused.
        hr = receivePin->ReceiveConnection(this, &type);
        if (SUCCEEDED(hr)) {
            // Recorded only once the peer has agreed, so a refusal leaves nothing to undo here.
            SetConnection(receivePin, type);
            return S_OK;
        }
    }
    return hr;
}

STDMETHODIMP StockInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
    if (connector == nullptr || pmt == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (owner_->CurrentState() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!Accepts(*pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Records the input side only; the connector records its own side after seeing success.
    SetConnection(connector, *pmt);
    return S_OK;
}

STDMETHODIMP StockInputPin::EndOfStream() {
    // The event carries the filter's address as a number, with no reference added for it. The
    // result is S_OK even if there is no graph to tell.
    owner_->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(owner_->Filter()));
    return S_OK;
}
