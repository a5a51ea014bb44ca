// Registration of a module's classes from its factory templates: the COM class keys
// and, for templates with filter setup data, the filters in the mapper.
#pragma once

#include "baseclasses/classfactory.h"

// Registering writes, per template, CLSID\{clsid} = name with InprocServer32 =
// modulePath and ThreadingModel = "Both" (the first failure is returned), then
// re-registers every template's filter in the mapper's default category. Unregistering
// removes those filters and then the CLSID keys. A registration that is already absent
// counts as removed.
[[nodiscard]] HRESULT AMovieRegisterTemplates(LPCWSTR modulePath, const CFactoryTemplate* templates,
                                              int count, BOOL bRegister);

// The same for the module `module`, whose path comes from GetModuleFileNameW; a path that
// cannot be found is reported as the Windows error.
[[nodiscard]] HRESULT AMovieDllRegisterServer2(HMODULE module, const CFactoryTemplate* templates,
                                               int count, BOOL bRegister);
