/*
 * Finds the class factory of a COM class that lives in a shared library. The library's path comes
 * from the registry, the library is loaded on first use and cached with its two entry points, and
 * its DllGetClassObject answers the request. A separate sweep releases the libraries that report
 * themselves unused. Both functions work on one cache under its lock.
 */
#include "platform/inprocserver.h"

#include <map>
#include <mutex>

#include "platform/module_loader.h"
#include "platform/registryvalues.h"

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFunction = HRESULT (*)();

struct LoadedServer {
    HMODULE module;
    GetClassObjectFunction getClassObject;
    CanUnloadNowFunction canUnloadNow;  // may be missing: such a server stays loaded
};

// Recursive: a server's DllGetClassObject may itself create objects of other servers.
struct ServerCache {
    std::recursive_mutex mutex;
    std::map<WString, LoadedServer> servers;
};

ServerCache& Cache() {
    static ServerCache cache;
    return cache;
}

}  // namespace

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    std::optional<WString> path =
        ReadRegString(u"CLSID\\" + Utf8ToWide(GuidToString(clsid)) + u"\\InprocServer32", u"");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    ServerCache& cache = Cache();
    std::lock_guard<std::recursive_mutex> guard(cache.mutex);
    // The key is the path, not the class, so two classes of one library share a load.
    auto it = cache.servers.find(*path);
    if (it == cache.servers.end()) {
        HMODULE module = LoadLibraryW(path->c_str());
        if (module == nullptr) return CO_E_DLLNOTFOUND;
        auto getClassObject =
            reinterpret_cast<GetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
        if (getClassObject == nullptr) {
            // Nothing has been cached yet, so the reference is given back here and a later request
            // starts afresh.
            FreeLibrary(module);
            return CO_E_ERRORINDLL;
        }
        auto canUnloadNow =
            reinterpret_cast<CanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
        it = cache.servers.emplace(*path, LoadedServer{module, getClassObject, canUnloadNow}).first;
    }
    // Called with the lock held, so a sweep on another thread cannot unload the library in the
    // middle of the call.
    return it->second.getClassObject(clsid, riid, ppv);
}

void FreeUnusedInprocServers() {
    ServerCache& cache = Cache();
    std::lock_guard<std::recursive_mutex> guard(cache.mutex);
    for (auto it = cache.servers.begin(); it != cache.servers.end();) {
        if (it->second.canUnloadNow != nullptr && it->second.canUnloadNow() == S_OK) {
            FreeLibrary(it->second.module);
            // The handle is read from the entry before the erase, which returns the next iterator
            // because the current one is no longer valid.
            it = cache.servers.erase(it);
        } else {
            ++it;
        }
    }
}
