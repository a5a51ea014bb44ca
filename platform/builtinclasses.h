// The classes the platform serves itself, by class identifier.
#pragma once

#include "platform/unknown.h"

// Creates a new object of the class and asks it for riid.
using BuiltinCreateFunction = HRESULT (*)(REFIID riid, void** ppv);

// Null for a class the platform does not provide.
BuiltinCreateFunction FindBuiltinClass(REFCLSID clsid);
