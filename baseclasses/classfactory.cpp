/*
 * Creates objects through one template's function and decides whether the module may unload.
 * AMovieDllCanUnloadNow combines the server locks counted here with the object count of
 * CBaseObject, which includes live factories.
 */
#include "baseclasses/classfactory.h"

#include <atomic>

#include "platform/synch.h"

namespace {
volatile LONG serverLocks = 0;
}

// The count starts at 0, so the creator must take a reference before anything calls Release.
CClassFactory::CClassFactory(const CFactoryTemplate* factoryTemplate)
    : CBaseObject("Class factory"), template_(factoryTemplate), refs_(0) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its inner unknown to the outer one.
    if (outer != nullptr && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* object = template_->CreateInstance(outer, &hr);
    // A null object without an error code is reported as E_OUTOFMEMORY. An object that comes with
    // an error is deleted directly, since it has not been given a reference yet.
    if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The reference around the query keeps the object alive if the query fails.
    object->NonDelegatingAddRef();
    // With CUnknown's own counting, a successful unaggregated query takes the count through 1, 2,
    // 1; a failed one through 1, 0, which deletes the object.
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&serverLocks);
    } else {
        InterlockedDecrement(&serverLocks);
    }
    return S_OK;
}

BOOL CClassFactory::IsLocked() {
    return std::atomic_ref<LONG>(const_cast<LONG&>(serverLocks)).load() > 0;
}

HRESULT AMovieDllCanUnloadNow() {
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}
