#include "tools/graph_helpers.h"

#include "platform/cocreate.h"
#include "platform/wstring.h"

ComHolder<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins))) return nullptr;
    ComHolder<IEnumPins> hold(pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComHolder<IPin> candidate(pin);
        PIN_DIRECTION d{};
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
            if (pin->ConnectedTo(&peer) == S_OK) {
                peer->Release();
            } else {
                return candidate;
            }
        }
    }
    return nullptr;
}

std::string PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    if (info.pFilter != nullptr) info.pFilter->Release();
    return WideToUtf8(info.achName);
}

HRESULT CreateFilter(REFCLSID clsid, ComHolder<IBaseFilter>* filter) {
    IBaseFilter* created = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&created));
    if (SUCCEEDED(hr)) filter->reset(created);
    return hr;
}
