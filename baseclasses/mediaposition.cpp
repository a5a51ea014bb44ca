/*
 * Adds IMediaPosition to what CUnknown answers and stubs out the IDispatch methods, leaving the
 * position methods themselves to a derived class.
 */
#include "baseclasses/mediaposition.h"

CMediaPosition::CMediaPosition(const char* pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk) {}

// The result pointer is ignored, so the caller's HRESULT keeps the value it had before
// construction.
CMediaPosition::CMediaPosition(const char* pName, LPUNKNOWN pUnk, HRESULT*)
    : CUnknown(pName, pUnk) {}

STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    // Other identifiers, IUnknown among them, are left to the base class.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMediaPosition::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CMediaPosition::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    // The output is cleared even though the call fails, so the caller is not left with a stray
    // pointer.
    if (ppTInfo != nullptr) *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CMediaPosition::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

STDMETHODIMP CMediaPosition::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                    UINT*) {
    return E_NOTIMPL;
}
