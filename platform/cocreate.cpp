/*
 * Finds class objects by identifier and creates objects through them. CoCreateInstance asks
 * CoGetClassObject for a factory, uses it once and releases it; built-in classes get a
 * BuiltinFactory around their creation function, so that they too answer with IClassFactory. The
 * table behind Registered is the shared state: CoRegisterClassObject and CoRevokeClassObject
 * change it and CoGetClassObject searches it, under its mutex.
 */
#include "platform/cocreate.h"

#include <mutex>
#include <vector>

#include "platform/builtinclasses.h"
#include "platform/comobject.h"
#include "platform/inprocserver.h"

namespace {

struct RegisteredClass {
    DWORD cookie;
    CLSID clsid;
    // One counted reference, held from registration until revocation.
    IUnknown* object;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<RegisteredClass> classes;
    DWORD nextCookie = 1;
};

ClassTable& Registered() {
    // Built on first use, so registering works even during static initialization.
    static ClassTable table;
    return table;
}

// The class object of a built-in class: creates through the class's creation function.
class BuiltinFactory : public ComObject<IClassFactory> {
  public:
    explicit BuiltinFactory(BuiltinCreateFunction create) : create_(create) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;  // the platform's objects stand alone
        return create_(riid, ppv);
    }
    // The platform is never unloaded, so there is nothing to lock.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }

  private:
    BuiltinCreateFunction create_;
};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
HRESULT CoInitialize(LPVOID) {
    return S_OK;
}
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // One in-process bit is enough: CLSCTX_ALL (0x17) passes, CLSCTX_LOCAL_SERVER alone (0x4) does
    // not.
    if ((context & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
    {
        ClassTable& table = Registered();
        std::lock_guard<std::mutex> guard(table.mutex);
        for (const RegisteredClass& entry : table.classes) {
            // A registered class is decided here, even when the interface is refused: the later
            // sources are not tried. The lock keeps a revocation from releasing the object during
            // the query.
            if (entry.clsid == clsid) return entry.object->QueryInterface(riid, ppv);
        }
    }
    if (BuiltinCreateFunction create = FindBuiltinClass(clsid); create != nullptr) {
        return CreateComObject<BuiltinFactory>(riid, ppv, create);
    }
    return GetInprocClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

// Context and flags are ignored, so REGCLS_SINGLEUSE has no effect. A second object for the same
// class is added behind the first, which is the one found until it is revoked.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN classObject, DWORD, DWORD, DWORD* cookie) {
    if (classObject == nullptr || cookie == nullptr) return E_INVALIDARG;
    ClassTable& table = Registered();
    std::lock_guard<std::mutex> guard(table.mutex);
    classObject->AddRef();
    *cookie = table.nextCookie++;
    table.classes.push_back({*cookie, clsid, classObject});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    // Takes over the table's reference; stays null for an unknown or already revoked cookie.
    IUnknown* object = nullptr;
    {
        ClassTable& table = Registered();
        std::lock_guard<std::mutex> guard(table.mutex);
        for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                table.classes.erase(it);
                break;
            }
        }
    }
    if (object == nullptr) return E_INVALIDARG;
    object->Release();  // outside the lock: the release may run arbitrary code
    return S_OK;
}

void CoFreeUnusedLibraries() {
    FreeUnusedInprocServers();
}
