// Graph building through a graph's own public methods: intelligent connection and
// rendering through the mapper, and choosing a file's source filter.
//
// Connect tries the two pins directly, then filters from the mapper that take one of the
// output's media types, highest merit first and never below MERIT_DO_NOT_USE + 1,
// connecting each one's outputs onwards. Render tries the free input pins of filters
// already in the graph, then such filters from the mapper, rendering their outputs in
// turn. Filters added for an attempt that fails are removed again.
#pragma once

#include "platform/ifiltergraph.h"

[[nodiscard]] HRESULT IntelligentConnect(IGraphBuilder* graph, IPin* out, IPin* in);
// S_OK, VFW_S_PARTIAL_RENDER when some streams found no renderer; when nothing could be
// rendered, the most telling refusal of a filter that was tried (a reason of its own before
// a refused type), or VFW_E_CANNOT_RENDER when no filter was tried.
[[nodiscard]] HRESULT IntelligentRender(IGraphBuilder* graph, IPin* out);

// Chooses the source filter from the file's check bytes (CLSID_AsyncReader when none
// match), loads the file into it with the matched type and adds it to the graph.
[[nodiscard]] HRESULT AddFileSource(IGraphBuilder* graph, LPCWSTR file, LPCWSTR name,
                                    IBaseFilter** filter);
// AddFileSource, then every output pin of the source rendered; a failure is reported as
// IntelligentRender reports it.
[[nodiscard]] HRESULT RenderFileInGraph(IGraphBuilder* graph, LPCWSTR file);
