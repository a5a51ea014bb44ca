/*
 * Finds unconnected pins, reads pin names and creates filters, with holders releasing the
 * references that the COM calls hand out. Failure shows as null, an empty string or the HRESULT.
 */
#include "tools/graph_helpers.h"

#include "platform/cocreate.h"
#include "platform/wstring.h"

ComHolder<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
    ComHolder<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out()))) return nullptr;
    ComHolder<IPin> candidate;
    while (pins->Next(1, candidate.Out(), nullptr) == S_OK) {
        PIN_DIRECTION d{};
        ComHolder<IPin> peer;
        // Any ConnectedTo result other than S_OK counts as not connected.
        if (SUCCEEDED(candidate->QueryDirection(&d)) && d == direction &&
            candidate->ConnectedTo(peer.Out()) != S_OK)
            return candidate;
    }
    return nullptr;
}

std::string PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    const ComHolder<IBaseFilter> filter(info.pFilter);  // QueryPinInfo's reference
    return WideToUtf8(info.achName);
}

HRESULT CreateFilter(REFCLSID clsid, ComHolder<IBaseFilter>* filter) {
    ComHolder<IBaseFilter> created;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.OutVoid());
    // On failure the caller's holder keeps what it had.
    if (SUCCEEDED(hr)) *filter = std::move(created);
    return hr;
}
