// The name of the file a password is asked for: the one the neighbouring filter reads or
// writes, found through the pin a filter's own pin is connected to.
#pragma once

#include "platform/com_holder.h"
#include "platform/ifilesinkfilter.h"
#include "platform/ifilesourcefilter.h"
#include "platform/ipin.h"

// FileFilter is IFileSinkFilter (a muxer asking its file writer) or IFileSourceFilter (a
// demuxer asking its file source). The name is task-allocated; null when the neighbour
// has none or does not say.
template <class FileFilter>
LPOLESTR NeighbourFileName(IPin* connected, REFIID fileFilterIid) {
    if (connected == nullptr) return nullptr;
    PIN_INFO info = {};
    if (FAILED(connected->QueryPinInfo(&info))) return nullptr;
    const ComHolder<IBaseFilter> filter(info.pFilter);  // QueryPinInfo's reference
    ComHolder<FileFilter> file;
    LPOLESTR name = nullptr;
    if (filter != nullptr && SUCCEEDED(filter->QueryInterface(fileFilterIid, file.OutVoid())) &&
        FAILED(file->GetCurFile(&name, nullptr)))
        name = nullptr;
    return name;
}
