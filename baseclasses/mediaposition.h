// CMediaPosition: the automation side of IMediaPosition for objects that implement its methods.
// No type information is available, so IDispatch reports none and refuses names and calls.
#pragma once

#include "baseclasses/combase.h"
#include "platform/imediaposition.h"

class CMediaPosition : public CUnknown, public IMediaPosition {
  public:
    CMediaPosition(const char* pName, LPUNKNOWN pUnk);
    CMediaPosition(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) override;
};
