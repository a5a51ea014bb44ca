// IDispatch, the automation base of the graph's control interfaces. Automation itself (type
// information, VARIANT arguments) is not provided: those types stay incomplete, and objects
// here answer GetTypeInfoCount with 0 and the other three methods with E_NOTIMPL.
#pragma once

#include "platform/unknown.h"

using LCID = DWORD;
using DISPID = LONG;
using OLECHAR = WCHAR;
// A length-prefixed automation string; only passed through, never allocated here.
using BSTR = OLECHAR*;

struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
    STDMETHOD(GetIDsOfNames)
    (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
    STDMETHOD(Invoke)
    (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
