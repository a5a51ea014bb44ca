/*
 * Writes or removes the registry keys and filter mapper entries for an array of factory templates.
 * The module-handle entry point finds the module's path and passes it to the path-based one, which
 * runs the two halves in opposite orders: keys then mapper when registering, mapper then keys when
 * unregistering. A failure in the first half ends the call before the second starts, and nothing
 * already written is rolled back.
 */
#include "baseclasses/filterregistration.h"

#include <vector>

#include "platform/cocreate.h"
#include "platform/com_holder.h"
#include "platform/module_loader.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"

namespace {

// Removal steps compare against this value to treat an entry that is already gone as success.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

WString ClassKey(const CFactoryTemplate& t) {
    return WSTR("CLSID\\") + Utf8ToWide(GuidToString(*t.m_ClsID));
}

// Each write runs only if the one before it succeeded, so the status tested at the end of a pass
// is that of the first failure. Keys written for earlier templates stay in place.
HRESULT RegisterClassKeys(LPCWSTR modulePath, const CFactoryTemplate* templates, int count) {
    for (int i = 0; i < count; ++i) {
        WString key = ClassKey(templates[i]);
        LSTATUS status = WriteRegString(key, WSTR(""), templates[i].m_Name);
        if (status == ERROR_SUCCESS)
            status = WriteRegString(key + WSTR("\\InprocServer32"), WSTR(""), modulePath);
        if (status == ERROR_SUCCESS)
            status = WriteRegString(key + WSTR("\\InprocServer32"), WSTR("ThreadingModel"),
                                    WSTR("Both"));
        if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }
    return S_OK;
}

// Unlike registration, a failure does not stop the loop: the remaining classes are still removed
// and the last real failure is returned.
HRESULT UnregisterClassKeys(const CFactoryTemplate* templates, int count) {
    HRESULT result = S_OK;
    for (int i = 0; i < count; ++i) {
        HRESULT hr = HRESULT_FROM_WIN32(
            static_cast<DWORD>(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(templates[i]).c_str())));
        if (FAILED(hr) && hr != kNotFound) result = hr;
    }
    return result;
}

// The mapper half: every filter is removed first, so that a registration replaces
// whatever an older version of the module left.
HRESULT MapFilters(const CFactoryTemplate* templates, int count, BOOL bRegister) {
    ComHolder<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, mapper.OutVoid());
    if (FAILED(hr)) return hr;
    for (int i = 0; i < count && SUCCEEDED(hr); ++i) {
        const AMOVIESETUP_FILTER* setup = templates[i].m_pAMovieSetup_Filter;
        // A template without setup data is a plain COM class, so the mapper is not touched for it.
        if (setup == nullptr) continue;
        hr = mapper->UnregisterFilter(nullptr, nullptr, *templates[i].m_ClsID);
        if (hr == kNotFound) hr = S_OK;
        // On a failure this continue also ends the loop, because the loop condition tests hr.
        if (FAILED(hr) || !bRegister) continue;
        REGFILTER2 record{};
        // Version 1 of the record describes pins through cPins and rgPins, the two fields filled
        // below.
        record.dwVersion = 1;
        record.dwMerit = setup->dwMerit;
        record.cPins = setup->nPins;
        record.rgPins = setup->lpPin;
        // The setup data's own name wins; the template name is the fallback when it is null.
        const WCHAR* name = setup->strName != nullptr ? setup->strName : templates[i].m_Name;
        hr =
            mapper->RegisterFilter(*templates[i].m_ClsID, name, nullptr, nullptr, nullptr, &record);
    }
    return hr;
}

}  // namespace

HRESULT AMovieRegisterTemplates(LPCWSTR modulePath, const CFactoryTemplate* templates, int count,
                                BOOL bRegister) {
    // A null array is accepted only together with a count of zero, where the loops have nothing to
    // read.
    if (templates == nullptr && count != 0) return E_POINTER;
    if (bRegister) {
        if (modulePath == nullptr) return E_POINTER;
        HRESULT hr = RegisterClassKeys(modulePath, templates, count);
        return FAILED(hr) ? hr : MapFilters(templates, count, TRUE);
    }
    HRESULT hr = MapFilters(templates, count, FALSE);
    return FAILED(hr) ? hr : UnregisterClassKeys(templates, count);
}

HRESULT AMovieDllRegisterServer2(HMODULE module, const CFactoryTemplate* templates, int count,
                                 BOOL bRegister) {
    // Removal works from class identifiers alone, so no module path is looked up.
    if (!bRegister) return AMovieRegisterTemplates(nullptr, templates, count, FALSE);
    // Linux paths may be long; grow the buffer until the name fits.
    for (DWORD size = 260; size <= 65536; size *= 4) {
        std::vector<WCHAR> path(size);
        // Clearing the error first lets a zero length with no error set be told apart from a real
        // one; it is then reported as ERROR_INVALID_HANDLE.
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetModuleFileNameW(module, path.data(), size);
        if (length == 0)
            return HRESULT_FROM_WIN32(GetLastError() != ERROR_SUCCESS ? GetLastError()
                                                                      : ERROR_INVALID_HANDLE);
        // A length equal to the buffer size means the name was cut off, so the next larger buffer
        // is tried. The sizes are 260, 1040, 4160 and 16640; the next step, 66560, is over the
        // limit and ends the loop.
        if (length < size) return AMovieRegisterTemplates(path.data(), templates, count, TRUE);
    }
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}
