/*
 * Walks a pin's preferred types by asking GetMediaType for rising positions. The reference to the
 * pin keeps it alive as long as the enumerator. The version noted at the start is compared on
 * Next, Skip and Clone, which fail once the pin's differs; Reset takes up the new version and
 * returns to position 0.
 */
#include "baseclasses/enummediatypes.h"

#include <limits>

#include "baseclasses/basepin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnum)
    : pin_(ShareReference(pPin)), position_(0), version_(0), refs_(1) {
    // A clone takes over position and version, so it continues from the same place and goes out of
    // sync at the same change.
    if (pEnum != nullptr) {
        position_ = pEnum->position_;
        version_ = pEnum->version_;
    } else {
        version_ = pin_->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() = default;

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() {
    return static_cast<ULONG>(++refs_);
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

bool CEnumMediaTypes::OutOfSync() const {
    return pin_->GetMediaTypeVersion() != version_;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    if (ppMediaTypes == nullptr) return E_POINTER;
    // Without pcFetched a caller could not tell how many types it got, so null is allowed only
    // when asking for one.
    if (pcFetched == nullptr && cMediaTypes != 1) return E_INVALIDARG;
    if (pcFetched != nullptr) *pcFetched = 0;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    HRESULT result = S_OK;
    // With 3 types and position_ at 2, Next(2) stores one type, reports 1 and returns S_FALSE. The
    // caller must free each type it receives.
    while (fetched < cMediaTypes && position_ < std::numeric_limits<int>::max()) {
        CMediaType type;
        if (pin_->GetMediaType(position_, &type) != S_OK) break;
        AM_MEDIA_TYPE* copy = CreateMediaType(&type);
        if (copy == nullptr) {
            result = E_OUTOFMEMORY;
            break;
        }
        // Advanced only once the copy exists, so a type that ran out of memory is offered again by
        // the next call.
        ++position_;
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // If some types were already stored, the memory failure is reported as S_FALSE, so the caller
    // still takes and frees those.
    if (FAILED(result) && fetched == 0) return result;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    if (cMediaTypes == 0) return S_OK;
    // Compared by subtraction because the sum could overflow an int; position_ is then left where
    // it was.
    if (cMediaTypes > static_cast<ULONG>(std::numeric_limits<int>::max() - position_))
        return S_FALSE;
    position_ += static_cast<int>(cMediaTypes);
    // Skipping succeeds only when the last type skipped exists.
    CMediaType type;
    // With 3 types from position 0, Skip(3) checks position 2 and succeeds, while Skip(4) checks
    // position 3 and returns S_FALSE. position_ stays moved either way.
    return pin_->GetMediaType(position_ - 1, &type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    version_ = pin_->GetMediaTypeVersion();
    position_ = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == nullptr) return E_POINTER;
    if (OutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new CEnumMediaTypes(pin_.get(), this);
    return S_OK;
}
