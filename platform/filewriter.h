// The file writer (CLSID_FileWriter): IFileSinkFilter, and one input pin "in" that takes
// MEDIATYPE_Stream connections and offers its peer an IStream over the named file, and
// IMemInputPin for pushed samples (written at their start time read as a byte offset). The
// file is opened (created, or truncated when it exists) at the first call through that
// stream and stays open until another file is named or the filter goes away, so a
// peer may still finish the file while the graph stops. End of stream on the pin
// completes the filter as a renderer (EC_COMPLETE).
#pragma once

#include "platform/unknown.h"

[[nodiscard]] HRESULT CreateFileWriter(REFIID riid, void** ppv);
