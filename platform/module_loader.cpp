/*
 * Provides the Win32 module calls on top of dlopen. One table holds an entry per module, either a
 * built-in list of exports or a shared library, and an HMODULE is the address of its entry.
 * LoadLibraryW looks among the built-ins before it opens a file, and GetProcAddress resolves names
 * in whichever kind it finds. For a library, each counted reference stands for one dlopen
 * reference, which FreeLibrary gives back. The table's lock stays held while DllMain runs.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cryptoapi.h"
#include "platform/wstring.h"

namespace {

// A null `library` marks a built-in, and GetProcAddress and FreeLibrary choose their path by it.
struct Module {
    WString name;                        // built-in name or library path
    std::vector<BuiltinExport> exports;  // built-in modules only
    void* library = nullptr;             // shared libraries only
    LONG count = 0;                      // LoadLibraryW references not yet freed
    bool pinned = false;                 // kept after its count reaches 0
};

// Erases the function's type so that differing signatures fit one table; the caller must cast back
// to the exact type before calling.
template <class F>
FARPROC Entry(F* function) {
    return reinterpret_cast<FARPROC>(function);
}

const BuiltinExport kAdvapi32[] = {
    {"CryptAcquireContextA", Entry(&CryptAcquireContextA)},
    {"CryptCreateHash", Entry(&CryptCreateHash)},
    {"CryptHashData", Entry(&CryptHashData)},
    {"CryptDeriveKey", Entry(&CryptDeriveKey)},
    {"CryptSetKeyParam", Entry(&CryptSetKeyParam)},
    {"CryptGetKeyParam", Entry(&CryptGetKeyParam)},
    {"CryptDestroyHash", Entry(&CryptDestroyHash)},
    {"CryptReleaseContext", Entry(&CryptReleaseContext)},
    {"CryptDecrypt", Entry(&CryptDecrypt)},
    {"CryptEncrypt", Entry(&CryptEncrypt)},
    {"CryptDestroyKey", Entry(&CryptDestroyKey)},
};

// Folds ASCII letters and leaves other characters alone.
WString Lower(WString text) {
    for (WCHAR& c : text) c = c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c;
    return text;
}

// Module names compare as Windows compares them: case-insensitively, ".dll" implied.
WString CanonicalName(LPCWSTR name) {
    WString canonical = Lower(name);
    // "AdvApi32" becomes "advapi32.dll", while a name with a dot, such as "codec.ax", keeps its
    // ending.
    if (canonical.find(u'.') == WString::npos) canonical += u".dll";
    return canonical;
}

// Owns the entries. They are held through unique_ptr so that their addresses, which serve as
// handles, stay the same when the vector grows. The methods do not lock; callers outside the
// constructor hold `lock` first.
class ModuleTable {
  public:
    ModuleTable() {
        builtins_.push_back(NewBuiltin(u"advapi32.dll", kAdvapi32, std::size(kAdvapi32)));
    }

    // Recursive because a DllMain called under it may itself load, look up or free modules.
    std::recursive_mutex lock;

    // Creates the entry without making it known by name; that happens when the caller adds it to
    // the built-in list. The export rows are copied, so the caller's array need not stay.
    Module* NewBuiltin(LPCWSTR name, const BuiltinExport* exports, size_t count) {
        auto module = std::make_unique<Module>();
        module->name = CanonicalName(name);
        module->exports.assign(exports, exports + count);
        module->pinned = true;
        modules_.push_back(std::move(module));
        return modules_.back().get();
    }

    std::vector<Module*>& Builtins() { return builtins_; }

    // Searches from the back, so a later registration hides an earlier one of the same name.
    Module* FindBuiltin(const WString& canonical) {
        auto it = std::find_if(builtins_.rbegin(), builtins_.rend(),
                               [&](const Module* m) { return m->name == canonical; });
        return it == builtins_.rend() ? nullptr : *it;
    }

    // dlopen returns the same handle for a library that is already open, so comparing pointers is
    // enough. `library` must not be null, as that would match a built-in.
    Module* FindLibrary(void* library) {
        for (auto& m : modules_) {
            if (m->library == library) return m.get();
        }
        return nullptr;
    }

    Module* NewLibrary(void* library, WString path) {
        auto module = std::make_unique<Module>();
        module->library = library;
        module->name = std::move(path);
        modules_.push_back(std::move(module));
        return modules_.back().get();
    }

    // Compares addresses without following the handle, so a value that is not in the table gives
    // null instead of a bad read.
    Module* Find(HMODULE handle) {
        for (auto& m : modules_) {
            if (reinterpret_cast<HMODULE>(m.get()) == handle) return m.get();
        }
        return nullptr;
    }

    // Ends the life of the handle. It neither closes the library nor touches builtins_, so it must
    // not be used on an entry listed there.
    void Erase(Module* module) {
        std::erase_if(modules_,
                      [&](const std::unique_ptr<Module>& m) { return m.get() == module; });
    }

  private:
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<Module*> builtins_;  // in registration order; the last of a name wins
};

ModuleTable& Table() {
    static ModuleTable table;
    return table;
}

WString ProgramPath() {
    char path[PATH_MAX];
    // readlink adds no terminator, which is why the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? Utf8ToWide(std::string(path, static_cast<size_t>(n))) : WString();
}

WString LibraryPath(void* library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        return Utf8ToWide(map->l_name);
    }
    return ProgramPath();  // the main program's entry has no name
}

HMODULE Handle(Module* module) {
    return reinterpret_cast<HMODULE>(module);
}

// Takes over one reference to `library`.
Module* AdoptLibrary(ModuleTable& table, void* library) {
    // The reference is kept even if the entry exists: two loads leave a count of 2 and two dlopen
    // references, to be closed one by one.
    Module* module = table.FindLibrary(library);
    if (module == nullptr) module = table.NewLibrary(library, LibraryPath(library));
    ++module->count;
    return module;
}

}  // namespace

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr || lpLibFileName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    const WString name = lpLibFileName;
    // A name with a slash is a file path and bypasses the built-ins, even if it ends in a
    // built-in's name.
    if (name.find(u'/') == WString::npos) {
        if (Module* builtin = table.FindBuiltin(CanonicalName(lpLibFileName))) {
            ++builtin->count;
            return Handle(builtin);
        }
    }
    // Uses the name as given, since file names are case-sensitive here. RTLD_NOW makes unresolved
    // functions fail at this point and not at a later call.
    void* library = dlopen(WideToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Has to be worked out before AdoptLibrary adds the entry; a repeated load must not run
    // DllMain's attach again.
    const bool first = table.FindLibrary(library) == nullptr;
    Module* module = AdoptLibrary(table, library);
    auto entry = reinterpret_cast<DllMainRoutine>(dlsym(library, "DllMain"));
    // A refused attach undoes the load: the entry goes, then the dlopen reference, and the handle
    // that DllMain saw is dead.
    if (first && entry != nullptr && !entry(Handle(module), DLL_PROCESS_ATTACH, nullptr)) {
        table.Erase(module);
        dlclose(library);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    return Handle(module);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    Module* module = table.Find(hModule);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Small values are ordinals, which no module here exports.
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC address = nullptr;
    if (module->library != nullptr) {
        address = reinterpret_cast<FARPROC>(dlsym(module->library, lpProcName));
    } else {
        // The loop runs to the end, so of two rows with one name the later wins.
        for (const BuiltinExport& e : module->exports) {
            if (std::strcmp(e.name, lpProcName) == 0) address = e.address;
        }
    }
    if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    Module* module = table.Find(hLibModule);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // With a count of 0 the table holds no dlopen reference, so a dlclose here would take one that
    // belongs to somebody else.
    if (module->count == 0) return TRUE;  // a pinned module nobody loaded through us
    --module->count;
    if (module->library != nullptr) {
        // Copied because Erase destroys the entry before dlclose needs the pointer.
        void* library = module->library;
        if (module->count == 0 && !module->pinned) {
            // Detach runs while the code is still mapped and the handle still valid, hence before
            // Erase and dlclose.
            if (auto entry = reinterpret_cast<DllMainRoutine>(dlsym(library, "DllMain"))) {
                entry(Handle(module), DLL_PROCESS_DETACH, nullptr);
            }
            table.Erase(module);
        }
        // Done on each counted free, not just the last, to match the dlopen of each load.
        dlclose(library);
    }
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    WString path;
    if (hModule == nullptr) {
        path = ProgramPath();
    } else {
        ModuleTable& table = Table();
        std::lock_guard<std::recursive_mutex> hold(table.lock);
        Module* module = table.Find(hModule);
        if (module == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // For a built-in this is its canonical name, such as "advapi32.dll", and not a path.
        path = module->name;
    }
    if (lpFilename == nullptr || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too. A 10-character path with nSize 10 is cut to 9 characters and
    // returns 10, equal to nSize; with nSize 11 it fits and returns 10, which is less than nSize.
    if (path.size() >= nSize) {
        std::copy_n(path.begin(), nSize - 1, lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (phModule == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    // With this flag lpModuleName is an address inside a module and not a string, so it is never
    // read as text.
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(lpModuleName), &info) == 0 ||
        info.dli_fname == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    // RTLD_NOLOAD succeeds just for a library that is already loaded, but still adds a reference,
    // which is either closed or adopted below.
    void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) library = dlopen(nullptr, RTLD_LAZY);  // the address is in the program
    if (library == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    Module* module = nullptr;
    // The count stays as it is, so the reference taken above is closed again; otherwise
    // AdoptLibrary keeps it and the caller owes a FreeLibrary.
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0) {
        module = table.FindLibrary(library);
        if (module == nullptr) {
            // The library stays loaded while code inside it runs; keep its entry for later lookups.
            module = table.NewLibrary(library, LibraryPath(library));
            module->pinned = true;
        }
        dlclose(library);
    } else {
        module = AdoptLibrary(table, library);
    }
    // A pinned entry outlives a count of 0, and its DllMain gets no detach call.
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0) module->pinned = true;
    *phModule = Handle(module);
    return TRUE;
}

void RegisterBuiltinModule(LPCWSTR name, const BuiltinExport* exports, size_t count) {
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    table.Builtins().push_back(table.NewBuiltin(name, exports, count));
}

// Takes away the newest registration of the name, so an older one becomes visible again; an
// unknown name does nothing. The entry itself stays in the table, so handles already given out
// keep working.
void UnregisterBuiltinModule(LPCWSTR name) {
    ModuleTable& table = Table();
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    const WString canonical = CanonicalName(name);
    auto& builtins = table.Builtins();
    auto it = std::find_if(builtins.rbegin(), builtins.rend(),
                           [&](const Module* m) { return m->name == canonical; });
    // base() of a reverse iterator points one past its element, so it is advanced first: a match
    // at index 2 gives the forward iterator to index 2.
    if (it != builtins.rend()) builtins.erase(std::next(it).base());
}
