/*
 * Wraps pin enumeration and connection queries so that references are balanced: PinList owns the
 * pins it collects, and the functions returning a filter pass a reference to the caller.
 */
#include "platform/filtergraphpins.h"

PinList::PinList(IBaseFilter* filter, PIN_DIRECTION direction, Which which) {
    IEnumPins* pins = nullptr;
    if (filter == nullptr || FAILED(filter->EnumPins(&pins))) return;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d = PINDIR_INPUT;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction &&
            (which == Which::All || !IsConnected(pin))) {
            // Keeps the reference that Next gave; the destructor releases it.
            pins_.push_back(pin);
        } else {
            pin->Release();
        }
    }
    pins->Release();
}

PinList::~PinList() {
    for (IPin* pin : pins_) pin->Release();
}

bool IsConnected(IPin* pin) {
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) != S_OK || peer == nullptr) return false;
    peer->Release();
    return true;
}

IBaseFilter* FilterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    // QueryPinInfo added a reference to pFilter, which the caller must release.
    return info.pFilter;
}

IBaseFilter* PeerFilterOf(IPin* pin) {
    IPin* peer = nullptr;
    if (pin->ConnectedTo(&peer) != S_OK || peer == nullptr) return nullptr;
    IBaseFilter* filter = FilterOf(peer);
    peer->Release();
    return filter;
}
