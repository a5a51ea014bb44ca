// The filter module the tool creates its filters from: installed next to the talvern
// program and registered in the platform registry before first use.
#pragma once

#include <string>

#include "platform/hresult.h"

// The module's path beside the running program.
std::string FilterModulePath();

// Registers the module when the registry does not name it, or names a path that no
// longer holds it; says so in one line on stderr. A registered module other than the one
// beside the program is used, and named in one line on stderr. Returns the registration's
// result.
HRESULT EnsureFilterModuleRegistered();

// Loads the module and calls DllRegisterServer or DllUnregisterServer, as one change of
// the registry for every other process.
HRESULT RegisterFilterModule(const std::string& path, bool registering);

// Why a registration failed, for the command's message: the registry file's problem
// (naming the file and what to do) when the file was the cause.
std::string RegistrationFailure(HRESULT hr);
