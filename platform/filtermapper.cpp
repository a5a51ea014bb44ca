/*
 * Keeps DirectShow filters in the registry and finds those that take a given media type. The three
 * Mapper functions write or delete keys under a category's Instance key, and the COM object
 * forwards to them without holding state of its own. FindFiltersAccepting goes the other way: it
 * lists the categories worth searching, decodes each entry's FilterData, tests merit and input pin
 * types, then sorts the survivors. Writer and search meet only in the registry, so key paths and
 * value names have to agree on both sides.
 */
#include "platform/filtermapper.h"

#include <algorithm>

#include "platform/comobject.h"
#include "platform/registryvalues.h"
#include "platform/stockclasses.h"

namespace {

WString Text(REFGUID guid) {
    return Utf8ToWide(GuidToString(guid));
}

// Registration, removal and category creation build their paths here, while SearchedCategories and
// FindFiltersAccepting spell out the parent of the same path to list it. A change to the layout
// has to be made in all three places.
WString InstanceKey(REFCLSID category, const WString& instance) {
    return u"CLSID\\" + Text(category) + u"\\Instance\\" + instance;
}

bool Matches(const MapperPinType& registered, const MapperPinType& offered) {
    // GUID_NULL is a wildcard on either side, so a pin registered with a major type and a
    // GUID_NULL minor type takes every subtype of that major type. Major and minor are tested
    // separately and both must match.
    auto match = [](const GUID& a, const GUID& b) {
        return a == GUID_NULL || b == GUID_NULL || a == b;
    };
    return match(registered.major, offered.major) && match(registered.minor, offered.minor);
}

// One matching pair on one input pin is enough. An empty offer, or a filter with output pins only,
// gives false.
bool AcceptsAny(const MapperFilterData& data, const std::vector<MapperPinType>& types) {
    for (const MapperPin& pin : data.pins) {
        if (pin.IsOutput()) continue;
        for (const MapperPinType& registered : pin.types) {
            for (const MapperPinType& offered : types) {
                if (Matches(registered, offered)) return true;
            }
        }
    }
    return false;
}

std::vector<CLSID> SearchedCategories() {
    // The legacy category is searched first and without a merit check, since filters registered
    // with a null category land there even if no category entry exists for it.
    std::vector<CLSID> categories{CLSID_LegacyAmFilterCategory};
    WString list = u"CLSID\\" + Text(CLSID_ActiveMovieCategories) + u"\\Instance";
    for (const WString& instance : ListRegSubkeys(list)) {
        std::optional<WString> clsidText = ReadRegString(list + u"\\" + instance, u"CLSID");
        std::optional<DWORD> merit = ReadRegDword(list + u"\\" + instance, u"Merit");
        CLSID category{};
        // A category needs both values, and a merit equal to MERIT_DO_NOT_USE already shuts it
        // out.
        if (!clsidText || !merit || *merit <= MERIT_DO_NOT_USE) continue;
        if (!GuidFromString(WideToUtf8(*clsidText), &category)) continue;
        // Keeps a category from being searched twice, including the legacy one when it is also
        // listed in the registry.
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) {
            categories.push_back(category);
        }
    }
    return categories;
}

class FilterMapper : public ComObject<IFilterMapper2> {
  public:
    STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        return MapperCreateCategory(category, merit, description);
    }
    STDMETHODIMP UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                  REFCLSID filter) override {
        return MapperUnregisterFilter(category, instance, filter);
    }
    STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                const CLSID* category, LPCOLESTR instance,
                                const REGFILTER2* record) override {
        // Monikers are not provided: a caller that asks for one gets none.
        if (moniker != nullptr) *moniker = nullptr;
        return MapperRegisterFilter(filter, name, category, instance, record);
    }
    // Matching is offered to the graph manager through FindFiltersAccepting; moniker
    // enumerators are not provided.
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD,
                                     const GUID*, const REGPINMEDIUM*, const CLSID*, BOOL, BOOL,
                                     DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*) override {
        // The out pointer is cleared even on failure, so a caller that releases whatever it got
        // does not touch a stale pointer.
        if (ppEnum != nullptr) *ppEnum = nullptr;
        return E_NOTIMPL;
    }

  protected:
    // The cast to the interface has to come before the conversion to void*, because a void* no
    // longer carries the type needed to adjust the address.
    void* FindInterface(REFIID riid) override {
        return riid == IID_IFilterMapper2 ? static_cast<IFilterMapper2*>(this) : nullptr;
    }
};

}  // namespace

HRESULT MapperRegisterFilter(REFCLSID filter, LPCWSTR name, const CLSID* category,
                             LPCOLESTR instance, const REGFILTER2* record) {
    if (record == nullptr) return E_POINTER;
    // The record is checked and converted before the first registry write, so a bad record leaves
    // the registry as it was.
    std::optional<MapperFilterData> data = FilterDataFromRecord(*record);
    if (!data) return E_INVALIDARG;
    WString key = InstanceKey(category != nullptr ? *category : CLSID_LegacyAmFilterCategory,
                              instance != nullptr ? WString(instance) : Text(filter));
    // Each write runs only if the one before it succeeded, and values already written are not
    // rolled back. FilterData goes last: a new entry that stops halfway lacks it, and
    // FindFiltersAccepting skips such entries.
    LSTATUS status = WriteRegString(key, u"FriendlyName", name != nullptr ? name : u"");
    if (status == ERROR_SUCCESS) status = WriteRegString(key, u"CLSID", Text(filter));
    if (status == ERROR_SUCCESS)
        status = WriteRegValue(key, u"FilterData", REG_BINARY, EncodeFilterData(*data));
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

HRESULT MapperUnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
    // The key is derived by the same defaults as in MapperRegisterFilter, so the caller must pass
    // the category and instance used at registration. Entries of the filter under other categories
    // stay.
    WString key = InstanceKey(category != nullptr ? *category : CLSID_LegacyAmFilterCategory,
                              instance != nullptr ? WString(instance) : Text(filter));
    return HRESULT_FROM_WIN32(static_cast<DWORD>(RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str())));
}

HRESULT MapperCreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) {
    // A category is itself an instance, filed under CLSID_ActiveMovieCategories with its own GUID
    // text as the instance name. Its Merit is a plain DWORD, unlike a filter's, which sits inside
    // FilterData.
    WString key = InstanceKey(CLSID_ActiveMovieCategories, Text(category));
    LSTATUS status =
        WriteRegString(key, u"FriendlyName", description != nullptr ? description : u"");
    if (status == ERROR_SUCCESS) status = WriteRegString(key, u"CLSID", Text(category));
    if (status == ERROR_SUCCESS) status = WriteRegDword(key, u"Merit", merit);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

std::vector<MappedFilter> FindFiltersAccepting(const std::vector<MapperPinType>& types,
                                               DWORD minMerit) {
    std::vector<MappedFilter> found;
    for (const CLSID& category : SearchedCategories()) {
        WString list = u"CLSID\\" + Text(category) + u"\\Instance";
        for (const WString& instance : ListRegSubkeys(list)) {
            WString key = list + u"\\" + instance;
            DWORD type = 0;
            std::optional<std::vector<BYTE>> bytes = ReadRegBytes(key, u"FilterData", &type);
            std::optional<WString> clsidText = ReadRegString(key, u"CLSID");
            if (!bytes || !clsidText) continue;
            std::optional<MapperFilterData> data = DecodeFilterData(*bytes);
            MappedFilter filter;
            if (!data || !GuidFromString(WideToUtf8(*clsidText), &filter.clsid))
                continue;  // damaged entry
            // A merit equal to minMerit passes.
            if (data->merit < minMerit || !AcceptsAny(*data, types)) continue;
            auto same = [&](const MappedFilter& f) { return f.clsid == filter.clsid; };
            // The first qualifying entry of a CLSID wins. As this test follows the merit and type
            // checks, an entry that failed them does not block a later one of the same filter.
            if (std::any_of(found.begin(), found.end(), same)) continue;
            filter.name = ReadRegString(key, u"FriendlyName").value_or(u"");
            filter.data = std::move(*data);
            found.push_back(std::move(filter));
        }
    }
    // Stability keeps equal merits in the order they were found: merits 5, 8, 5 become 8, then the
    // first 5, then the second.
    std::stable_sort(found.begin(), found.end(), [](const MappedFilter& a, const MappedFilter& b) {
        return a.data.merit > b.data.merit;
    });
    return found;
}

HRESULT CreateFilterMapper(REFIID riid, void** ppv) {
    return CreateComObject<FilterMapper>(riid, ppv);
}
