// The four entry points of the in-process server, and its load notification.
#include <new>

#include "baseclasses/classfactory.h"
#include "baseclasses/filterregistration.h"
#include "module/check_bytes.h"
#include "module/filter_setup.h"
#include "platform/module_loader.h"

namespace {

// Set at process attach and needed by RegisterFilters, so DllMain must have run before either
// registration entry point.
HMODULE thisModule = nullptr;

// Filter registration through the base classes' helper, from the factory table.
HRESULT RegisterFilters(BOOL bRegister) {
    return AMovieDllRegisterServer2(thisModule, g_Templates, g_cTemplates, bRegister);
}

using RegistrationRoutine = HRESULT (*)(BOOL bRegister);
// RegisterCheckBytes always returns S_OK, so it cannot stop RegisterFilters, whose result is the
// one both registration entry points return.
constexpr RegistrationRoutine kRegistrationRoutines[] = {RegisterCheckBytes, RegisterFilters};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        thisModule = instance;
    }
    // Thread reasons match neither test below, so an init routine runs only on process attach and
    // detach.
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit == nullptr) continue;
        if (reason == DLL_PROCESS_ATTACH) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
        if (reason == DLL_PROCESS_DETACH) g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Checked before the table, so an unsupported interface gives E_NOINTERFACE even for an
    // unknown class.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(clsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (factory == nullptr) return E_OUTOFMEMORY;
        // This reference belongs to the caller, who releases it.
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return AMovieDllCanUnloadNow();
}

STDAPI DllRegisterServer() {
    HRESULT hr = S_OK;
    for (RegistrationRoutine routine : kRegistrationRoutines) {
        hr = routine(TRUE);
        if (FAILED(hr)) break;
    }
    return hr;
}

STDAPI DllUnregisterServer() {
    HRESULT hr = S_OK;
    // Unlike registration, a failure does not end the loop, so the later routines still get to
    // remove their entries.
    for (RegistrationRoutine routine : kRegistrationRoutines) hr = routine(FALSE);
    return hr;
}
