// Win32 module loading. Names without a path resolve to the platform's built-in modules
// first (u"Advapi32.dll", case-insensitive, ".dll" optional), so a module finds the
// platform's CryptoAPI as it would on Windows; anything else is loaded as a shared
// library. Failures set the thread's last error (ERROR_MOD_NOT_FOUND,
// ERROR_PROC_NOT_FOUND, ERROR_INVALID_HANDLE).
#pragma once

#include "platform/lasterror.h"

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

// A library's entry point, called with DLL_PROCESS_ATTACH when it is first loaded (a
// FALSE answer fails the load) and with DLL_PROCESS_DETACH when its last load is freed.
using DllMainRoutine = BOOL(WINAPI*)(HINSTANCE instance, DWORD reason, LPVOID reserved);

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Thread notifications are never sent here, so there is nothing to switch off.
inline BOOL WINAPI DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

// The path of a loaded library (the built-in modules report their name); a null module
// is the running program. Too small a buffer gets a truncated, terminated name, the
// result nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Only GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS lookups are offered: the module that holds
// the address, which is how a library finds its own handle (and through it its path).
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// A built-in module's entry points. A registration under a name that exists hides the
// earlier one until it is unregistered; handles already given out keep working. Tests
// use this to put an instrumented module in front of a platform one.
struct BuiltinExport {
    const char* name;
    FARPROC address;
};
void RegisterBuiltinModule(LPCWSTR name, const BuiltinExport* exports, size_t count);
void UnregisterBuiltinModule(LPCWSTR name);
