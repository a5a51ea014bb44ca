// The filter mapper: filters registered per category in the registry, at
// CLSID\{category}\Instance\{instance} with the values "FriendlyName", "CLSID" and
// "FilterData" (see platform/filtermapperdata.h), and categories listed at
// CLSID\{CLSID_ActiveMovieCategories}\Instance\{category} with "FriendlyName", "CLSID"
// and a REG_DWORD "Merit". The IFilterMapper2 object (CLSID_FilterMapper2) and the graph
// manager both work through these functions.
#pragma once

#include <vector>

#include "platform/filtermapperdata.h"
#include "platform/wstring.h"

// A null category files the filter under CLSID_LegacyAmFilterCategory; a null instance
// name uses the filter's CLSID text.
[[nodiscard]] HRESULT MapperRegisterFilter(REFCLSID filter, LPCWSTR name, const CLSID* category,
                                           LPCOLESTR instance, const REGFILTER2* record);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the filter is not registered there.
[[nodiscard]] HRESULT MapperUnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter);
[[nodiscard]] HRESULT MapperCreateCategory(REFCLSID category, DWORD merit, LPCWSTR description);

struct MappedFilter {
    CLSID clsid = GUID_NULL;
    WString name;
    MapperFilterData data;
};

// Filters that have an input pin registered for one of `types` (GUID_NULL on either
// side matches anything), with a merit of at least minMerit, from every category whose
// own merit is above MERIT_DO_NOT_USE. Highest merit first; a filter filed under
// several categories appears once.
std::vector<MappedFilter> FindFiltersAccepting(const std::vector<MapperPinType>& types,
                                               DWORD minMerit);

// The built-in class object's creation: a new mapper object asked for riid.
[[nodiscard]] HRESULT CreateFilterMapper(REFIID riid, void** ppv);
