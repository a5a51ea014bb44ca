// Object creation by class identifier. Classes are looked up in this order: class
// objects registered by the process (CoRegisterClassObject), the platform's built-in
// classes (the graph manager, the mapper, the system clock, the file source and the
// file writer), then in-process servers named by the registry's
// CLSID\{clsid}\InprocServer32 default value, loaded once with LoadLibraryW and asked
// through their DllGetClassObject.
#pragma once

#include "platform/unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

// Apartments are not modelled: every thread may use every object.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// REGDB_E_CLASSNOTREG for a class nobody serves; CO_E_DLLNOTFOUND when the registered
// server cannot be loaded, CO_E_ERRORINDLL when it has no DllGetClassObject.
[[nodiscard]] HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo,
                                       REFIID riid, LPVOID* ppv);
[[nodiscard]] HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                       LPVOID* ppv);

// The class object is held (one reference) until revoked; it hides any other server of
// the same class.
[[nodiscard]] HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN classObject, DWORD context,
                                            DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// Unloads every loaded in-process server whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
