/*
 * Counts the module's live objects and gives each CUnknown its reference count and owner.
 * Unaggregated, the owner is inner_, so calls forwarded by DECLARE_IUNKNOWN come back to the
 * NonDelegating methods; aggregated, they go to the outer unknown.
 */
#include "baseclasses/combase.h"

#include <atomic>

#include "platform/synch.h"

namespace {
volatile LONG objectCount = 0;
}

CBaseObject::CBaseObject(const char* name) : name_(name) {
    InterlockedIncrement(&objectCount);
}
CBaseObject::~CBaseObject() {
    InterlockedDecrement(&objectCount);
}
LONG CBaseObject::ObjectsActive() {
    return std::atomic_ref<LONG>(const_cast<LONG&>(objectCount)).load();
}

// The outer unknown is kept without a reference, as it holds the inner object and a counted
// pointer would form a cycle.
CUnknown::CUnknown(const char* name, LPUNKNOWN outer)
    : CBaseObject(name), m_cRef(0), owner_(outer != nullptr ? outer : &inner_) {
    inner_.self = this;
}

CUnknown::CUnknown(const char* name, LPUNKNOWN outer, HRESULT*) : CUnknown(name, outer) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) {
        return GetInterface(NonDelegatingUnknown(), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        // Guard against re-entry from the destructor releasing interfaces on us.
        m_cRef = 1;
        // An AddRef and Release pair during destruction now goes 1, 2, 1 and does not reach 0 a
        // second time.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count < 1 ? 1 : count);
}

HRESULT GetInterface(LPUNKNOWN unknown, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = unknown;
    unknown->AddRef();
    return S_OK;
}
