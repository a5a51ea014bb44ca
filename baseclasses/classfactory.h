// The class-factory template mechanism: a module describes each creatable class by a
// CFactoryTemplate, and serves it through a CClassFactory bound to that template.
#pragma once

#include "baseclasses/combase.h"
#include "platform/ifiltermapper2.h"

#ifndef CALLBACK
#define CALLBACK
#endif

// Filter registration data, as the mapper takes it in version 1 records.
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Creates an object (aggregated when outer is set); reports failures through *phr.
using LPFNNewCOMObject = CUnknown*(CALLBACK*)(LPUNKNOWN outer, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
using LPFNInitRoutine = void(CALLBACK*)(BOOL loading, const CLSID* clsid);

class CFactoryTemplate {
  public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
    CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) const { return m_lpfnNew(outer, phr); }
};

// One template's class object. Live factories count as module objects, and LockServer
// holds the module loaded while no object exists.
class CClassFactory : public IClassFactory, public CBaseObject {
  public:
    explicit CClassFactory(const CFactoryTemplate* factoryTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    // True while any server lock is held.
    static BOOL IsLocked();

  private:
    const CFactoryTemplate* template_;
    volatile LONG refs_;
};

// S_FALSE while any object of the module or any server lock exists, S_OK otherwise:
// the answer a module's DllCanUnloadNow gives.
HRESULT AMovieDllCanUnloadNow();
