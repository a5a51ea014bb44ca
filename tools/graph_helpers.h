// Small steps the tool's graph-building commands share.
#pragma once

#include <string>

#include "platform/com_holder.h"
#include "platform/ibasefilter.h"
#include "platform/ipin.h"

// The first pin of the given direction that is not connected yet, or null.
ComHolder<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction);
// The pin's name as UTF-8.
std::string PinName(IPin* pin);
// A class created through CoCreateInstance, asked for IBaseFilter.
HRESULT CreateFilter(REFCLSID clsid, ComHolder<IBaseFilter>* filter);
