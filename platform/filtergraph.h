// The filter graph manager (CLSID_FilterGraph): IGraphBuilder (with intelligent connect,
// see platform/filtergraphconnect.h), IMediaControl, IMediaEventEx with the queue of
// platform/filtergraphevents.h, IMediaEventSink for the filters, IMediaFilter for the
// choice of clock, and an IMediaSeeking that reaches the sources through the renderers.
//
// State changes go to the filters downstream first. Pausing from stopped hands every
// filter the graph's clock: the one the application chose (or none) through
// IMediaFilter::SetSyncSource, else the first that a renderer and then any other filter
// exposes (IReferenceClock), else the system clock. A filter leaving the graph takes its
// clock with it. Running starts stream time 10 ms ahead.
// A renderer here is a filter with a connected input pin and no output pins.
#pragma once

#include "platform/unknown.h"

[[nodiscard]] HRESULT CreateFilterGraph(REFIID riid, void** ppv);
