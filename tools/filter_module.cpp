#include "tools/filter_module.h"

#include <sys/stat.h>
#include <cstdio>

#include "crypto/module_guids.h"
#include "platform/module_loader.h"
#include "platform/registry.h"
#include "platform/registrystore.h"
#include "platform/wstring.h"
#include "tools/hresult_text.h"
#include "tools/program_path.h"

namespace {

constexpr const char* kModuleName = "talvern-filters.so";

// The InprocServer32 path the registry holds for the demultiplexer, or "".
std::string RegisteredPath() {
    WCHAR clsid[39];
    StringFromGUID2(CLSID_EncryptDemuxer, clsid, 39);
    const WString key = WString(WSTR("CLSID\\")) + clsid + WSTR("\\InprocServer32");
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return {};
    WCHAR path[4096] = {};
    DWORD bytes = sizeof(path) - sizeof(WCHAR);
    DWORD type = 0;
    LSTATUS status =
        RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && type == REG_SZ ? WideToUtf8(path) : std::string();
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return a == b || (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
                      first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

}  // namespace

std::string FilterModulePath() {
    return BesideProgram(kModuleName);
}

HRESULT RegisterFilterModule(const std::string& path, bool registering) {
    // Registration removes and re-creates keys; other processes must not find them
    // half-made (a class not registered yet, a key deleted under an open handle).
    registry_store::Transaction change;
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT (*)();
    auto entry = reinterpret_cast<Entry>(
        GetProcAddress(module, registering ? "DllRegisterServer" : "DllUnregisterServer"));
    HRESULT hr = entry != nullptr ? entry() : HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(module);
    if (SUCCEEDED(hr)) {
        const LONG stored = change.Commit();
        if (stored != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(stored);
    }
    return hr;
}

std::string RegistrationFailure(HRESULT hr) {
    const std::string problem = registry_store::Problem();
    return problem.empty() ? DescribeHresult(hr) : problem;
}

HRESULT EnsureFilterModuleRegistered() {
    // Checking and registering are one step: of many first runs at once, one registers
    // and the others find it registered.
    registry_store::Transaction change;
    const std::string registered = RegisteredPath();
    const std::string path = FilterModulePath();
    if (IsFile(registered)) {
        // The registered module wins, as it does for every client of the registry; a
        // program run from another build would otherwise use that build's filters unawares.
        if (IsFile(path) && !SameFile(registered, path)) {
            std::fprintf(stderr,
                         "talvern: using the filter module registered at %s, not %s beside this "
                         "program ('talvern register' registers this one)\n",
                         registered.c_str(), path.c_str());
        }
        return S_OK;
    }
    HRESULT hr = RegisterFilterModule(path, true);
    if (SUCCEEDED(hr)) {
        const LONG stored = change.Commit();
        if (stored != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(stored);
    }
    if (SUCCEEDED(hr)) {
        std::fprintf(
            stderr, "talvern: registered the filter module %s%s\n", path.c_str(),
            registered.empty() ? "" : (" (the registered " + registered + " is gone)").c_str());
    }
    return hr;
}
