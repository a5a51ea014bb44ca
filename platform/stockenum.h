// Enumerators over a fixed list, for the platform's own filters and the graph manager.
#pragma once

#include <vector>

#include "platform/ifiltergraph.h"

// Each takes its own reference on the items (pins, filters) for its lifetime.
[[nodiscard]] HRESULT CreatePinEnumerator(const std::vector<IPin*>& pins, IEnumPins** out);
[[nodiscard]] HRESULT CreateFilterEnumerator(const std::vector<IBaseFilter*>& filters,
                                             IEnumFilters** out);
// Hands out task-allocated plain types (major type and subtype).
[[nodiscard]] HRESULT CreateMediaTypeEnumerator(const std::vector<AM_MEDIA_TYPE>& types,
                                                IEnumMediaTypes** out);
