// In-process servers: shared libraries named by CLSID\{clsid}\InprocServer32, loaded on
// first use and kept loaded (one load per path) until CoFreeUnusedLibraries finds that
// they can unload.
#pragma once

#include "platform/unknown.h"

// REGDB_E_CLASSNOTREG when the class has no InprocServer32 entry.
[[nodiscard]] HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);
void FreeUnusedInprocServers();
