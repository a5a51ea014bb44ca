// The pins of a filter, for the graph manager's walks over its filters.
#pragma once

#include <vector>

#include "platform/ipin.h"

// References to a filter's pins of one direction for the lifetime of the list, all of
// them or only the unconnected ones.
class PinList {
  public:
    enum class Which { All, Free };
    PinList(IBaseFilter* filter, PIN_DIRECTION direction, Which which = Which::Free);
    ~PinList();
    PinList(const PinList&) = delete;
    PinList& operator=(const PinList&) = delete;

    const std::vector<IPin*>& Pins() const { return pins_; }

  private:
    std::vector<IPin*> pins_;
};

bool IsConnected(IPin* pin);
// The filter that owns the pin, with one reference for the caller; null if unknown.
IBaseFilter* FilterOf(IPin* pin);
// The filter at the other end of the pin's connection, with one reference; null if none.
IBaseFilter* PeerFilterOf(IPin* pin);
