/*
 * Checks how CClassFactory creates objects, refuses bad requests and keeps the module loaded. The
 * global script tells CreateProduct what to return and report, and records whether it ran and
 * whether a Product was destroyed. Tests reset it before they create a factory, so results from an
 * earlier test or case do not leak in.
 */
#include <gtest/gtest.h>

#include "baseclasses/classfactory.h"

namespace {

constexpr CLSID kClass = {0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr IID kOtherInterface = {0x0BADF00E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// What the test's create function does next, and what came of it.
struct Script {
    // These two come first because the case table fills them by position in Script{...}; the flags
    // after them then start out false.
    bool returnObject = true;
    HRESULT report = S_OK;
    bool destroyed = false;
    bool created = false;
} script;

class Product : public CUnknown {
  public:
    Product(LPUNKNOWN outer) : CUnknown("Product", outer) {}
    ~Product() override { script.destroyed = true; }
};

CUnknown* CALLBACK CreateProduct(LPUNKNOWN outer, HRESULT* phr) {
    script.created = true;
    *phr = script.report;
    return script.returnObject ? new Product(outer) : nullptr;
}

const CFactoryTemplate kTemplate = {u"Product", &kClass, CreateProduct, nullptr, nullptr};

// The caller owns the one reference added here and gives it back with Release.
IClassFactory* NewFactory() {
    IClassFactory* factory = new CClassFactory(&kTemplate);
    factory->AddRef();
    return factory;
}

}  // namespace

TEST(CClassFactory, CreateInstanceFollowsTheCreateFunctionsReport) {
    struct Case {
        const char* what;
        bool returnObject;
        HRESULT report;
        IID riid;
        HRESULT expected;
        bool objectHandedOut;
    } cases[] = {
        {"object and success", true, S_OK, IID_IUnknown, S_OK, true},
        {"object but a failure report", true, E_ACCESSDENIED, IID_IUnknown, E_ACCESSDENIED, false},
        {"no object and a failure", false, E_ACCESSDENIED, IID_IUnknown, E_ACCESSDENIED, false},
        {"no object and no failure", false, S_OK, IID_IUnknown, E_OUTOFMEMORY, false},
        {"an interface the object lacks", true, S_OK, kOtherInterface, E_NOINTERFACE, false},
    };
    for (const Case& c : cases) {
        script = Script{c.returnObject, c.report};
        IClassFactory* factory = NewFactory();
        // Starts as a non-null dummy, so a failing case passes only if CreateInstance itself
        // clears the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(factory->CreateInstance(nullptr, c.riid, &object), c.expected) << c.what;
        EXPECT_EQ(object != nullptr, c.objectHandedOut) << c.what;
        // Every object that is not handed out is gone again.
        EXPECT_EQ(script.destroyed, c.returnObject && !c.objectHandedOut) << c.what;
        if (object != nullptr) static_cast<IUnknown*>(object)->Release();
        // Holds for both outcomes: a handed-out object died in the Release above, a withheld one
        // inside CreateInstance. With returnObject false there was nothing to destroy.
        EXPECT_EQ(script.destroyed, c.returnObject) << c.what;
        factory->Release();
    }
}

TEST(CClassFactory, RefusesBadArgumentsBeforeCreatingAnything) {
    script = Script{};
    IClassFactory* factory = NewFactory();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    void* object = nullptr;
    IUnknown* outer = factory;  // any controlling unknown will do
    // With an outer object only IUnknown may be requested, since the outer needs the inner's own
    // unknown. The refusal has to come before the create function runs, which the created flag
    // shows.
    EXPECT_EQ(factory->CreateInstance(outer, kOtherInterface, &object), E_NOINTERFACE);
    EXPECT_FALSE(script.created);
    EXPECT_EQ(factory->QueryInterface(kOtherInterface, &object), E_NOINTERFACE);
    factory->Release();
}

TEST(CClassFactory, LiveFactoriesObjectsAndServerLocksKeepTheModuleLoaded) {
    script = Script{};
    // The count covers the whole module, so this also requires that earlier tests in the process
    // released everything they created.
    ASSERT_EQ(AMovieDllCanUnloadNow(), S_OK);
    IClassFactory* factory = NewFactory();
    EXPECT_EQ(AMovieDllCanUnloadNow(), S_FALSE);
    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    factory->LockServer(TRUE);
    // The product and the lock outlive the factory that made them; each has to hold the module by
    // itself.
    factory->Release();
    EXPECT_TRUE(CClassFactory::IsLocked());
    object->Release();
    EXPECT_EQ(AMovieDllCanUnloadNow(), S_FALSE);  // the lock alone
    // The lock belongs to the class, not to one factory, so a new factory can undo it.
    IClassFactory* again = NewFactory();
    again->LockServer(FALSE);
    again->Release();
    EXPECT_FALSE(CClassFactory::IsLocked());
    EXPECT_EQ(AMovieDllCanUnloadNow(), S_OK);
}
