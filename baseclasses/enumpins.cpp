/*
 * Walks a filter's pins by index, against a snapshot of the pin version and pin count taken at
 * construction or by Reset. Next, Skip and Clone first compare the stored version with the
 * filter's current one, so an old index is not applied to a changed pin list. A caller that gets
 * the out-of-sync result has to call Reset, which takes a new snapshot and starts again at the
 * first pin.
 */
#include "baseclasses/enumpins.h"

#include "baseclasses/basepin.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : filter_(ShareReference(pFilter)), position_(0), count_(0), version_(0), refs_(1) {
    // A clone copies the snapshot instead of asking the filter again, so it goes out of sync at
    // the same version change as its source.
    if (pEnumPins != nullptr) {
        position_ = pEnumPins->position_;
        count_ = pEnumPins->count_;
        version_ = pEnumPins->version_;
    } else {
        version_ = filter_->GetPinVersion();
        count_ = filter_->GetPinCount();
    }
}

CEnumPins::~CEnumPins() = default;

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() {
    return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

bool CEnumPins::OutOfSync() const {
    return filter_->GetPinVersion() != version_;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == nullptr) return E_POINTER;
    // Without a count the caller has only the return code to go by, which is enough for a single
    // pin but not for several.
    if (pcFetched == nullptr && cPins != 1) return E_INVALIDARG;
    if (pcFetched != nullptr) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins && position_ < count_) {
        CBasePin* pin = filter_->GetPin(position_);
        if (pin == nullptr) break;
        ++position_;
        // This reference passes to the caller, who must release the pin.
        pin->AddRef();
        ppPins[fetched++] = pin;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // With 3 pins and the position at 2, a request for 2 yields one pin and S_FALSE.
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG left = static_cast<ULONG>(count_ - position_);
    // With 5 pins and the position at 3, skipping 2 reaches the end with S_OK, while skipping 4
    // stops at the same place with S_FALSE.
    if (cPins > left) {
        position_ = count_;
        return S_FALSE;
    }
    position_ += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    version_ = filter_->GetPinVersion();
    count_ = filter_->GetPinCount();
    position_ = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    if (OutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new CEnumPins(filter_.get(), this);
    return S_OK;
}
