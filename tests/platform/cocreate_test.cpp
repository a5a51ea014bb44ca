/*
 * Checks where class creation finds its server: among class objects registered by the process,
 * among the built-in classes, or through a module named in the registry. A counting factory that
 * refuses to create anything stands behind the tests' own servers, so its error code and its
 * counter show whether a call reached it. The last test follows a module from its first load to
 * its unloading, and its steps build on each other. Each test works with a ScopedRegistry of its
 * own.
 */
#include <gtest/gtest.h>

#include "platform/cocreate.h"
#include "platform/comobject.h"
#include "platform/ifiltermapper2.h"
#include "platform/module_loader.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"
#include "support/scoped_registry.h"

namespace {

constexpr CLSID kTestClass = {0x5A5A5A5A, 0x1234, 0x5678, {9, 9, 9, 9, 9, 9, 9, 9}};

// A class object that counts the objects it was asked for.
class CountingFactory : public ComObject<IClassFactory> {
  public:
    // Counts the request and then fails with E_NOTIMPL. The tests take that code as the sign that
    // this factory was asked, since the other outcomes they check have different codes.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
        ++created;
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    int created = 0;

  protected:
    void* FindInterface(REFIID riid) override {
        // The cast matters because the result travels as void*: it must be the address of the
        // IClassFactory part.
        return riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }
};

WString ServerKey(REFCLSID clsid) {
    return u"CLSID\\" + Utf8ToWide(GuidToString(clsid)) + u"\\InprocServer32";
}

}  // namespace

TEST(CoCreateInstance, FindsBuiltinRegisteredAndMissingClasses) {
    ScopedRegistry registry;
    // Starts out non-null so that the check below proves that a failed call clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // A non-null outer object asks for aggregation, which this class refuses.
    EXPECT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, mapper, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CLASS_E_NOAGGREGATION);
    mapper->Release();
    // The same class is not found when only a local server is allowed.
    EXPECT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);

    // A class object registered by the process hides every other server of the class.
    auto* factory = new CountingFactory;
    // The test's own reference keeps the factory alive after the revocation, so its counter can
    // still be read.
    factory->AddRef();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_FilterMapper2, factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        E_NOTIMPL);
    EXPECT_EQ(factory->created, 1);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    mapper->Release();
    // Still 1: after the revocation the built-in class answers again and the factory is not asked.
    EXPECT_EQ(factory->created, 1);
    factory->Release();
}

TEST(CoCreateInstance, ReportsServersThatCannotBeLoaded) {
    ScopedRegistry registry;
    ASSERT_EQ(WriteRegString(ServerKey(kTestClass), u"", u"/nonexistent/libserver.so"),
              ERROR_SUCCESS);
    void* object = nullptr;
    // The class is registered but its module is missing, which gives a different error from an
    // unregistered class.
    EXPECT_EQ(
        CoGetClassObject(kTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
        CO_E_DLLNOTFOUND);
}

namespace {

// An in-process server provided as a built-in module, so that loading needs no file.
struct FakeServer {
    // Static, because module exports are plain functions that receive no object to keep state in.
    static inline CountingFactory* factory = nullptr;
    static inline HRESULT canUnload = S_FALSE;
    static inline int requests = 0;

    static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
        ++requests;
        if (clsid != kTestClass) return CLASS_E_CLASSNOTAVAILABLE;
        return factory->QueryInterface(riid, ppv);
    }
    static HRESULT CanUnloadNow() { return canUnload; }
};

}  // namespace

TEST(CoCreateInstance, LoadsRegisteredServerOnceAndFreesItWhenUnused) {
    ScopedRegistry registry;
    FakeServer::factory = new CountingFactory;
    FakeServer::factory->AddRef();
    // The loader looks exports up by name, so these must be spelled as a COM server spells them.
    const BuiltinExport exports[] = {
        {"DllGetClassObject", reinterpret_cast<FARPROC>(&FakeServer::GetClassObject)},
        {"DllCanUnloadNow", reinterpret_cast<FARPROC>(&FakeServer::CanUnloadNow)},
    };
    RegisterBuiltinModule(u"talverntestserver.dll", exports, std::size(exports));
    // The case differs from the name registered above, so the load also depends on module names
    // being matched regardless of case.
    ASSERT_EQ(WriteRegString(ServerKey(kTestClass), u"", u"TalvernTestServer.dll"), ERROR_SUCCESS);

    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              E_NOTIMPL);
    EXPECT_EQ(FakeServer::factory->created, 1);
    // Loaded modules are kept: once the name no longer loads, the class is still served.
    UnregisterBuiltinModule(u"talverntestserver.dll");
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    factory->Release();
    // One request from CoCreateInstance and one from CoGetClassObject: the loaded module is asked
    // again each time, while the class object is not kept.
    EXPECT_EQ(FakeServer::requests, 2);

    CoFreeUnusedLibraries();  // the server still says S_FALSE
    EXPECT_EQ(
        CoGetClassObject(kTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
    // Now the server agrees to go. Its name was unregistered earlier, so once the module is freed
    // it cannot be loaded again, and the next call fails.
    FakeServer::canUnload = S_OK;
    CoFreeUnusedLibraries();
    EXPECT_EQ(
        CoGetClassObject(kTestClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
        CO_E_DLLNOTFOUND);
    FakeServer::factory->Release();
}
