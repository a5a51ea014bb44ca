// The asynchronous file source (CLSID_AsyncReader): IFileSourceFilter, and one output pin
// "Output" that offers its peer an IAsyncReader over the loaded file. Loaded without a
// media type, it labels its output MEDIATYPE_Stream with the subtype of the matching
// check-bytes entry under MEDIATYPE_Stream (see platform/filetype.h), else GUID_NULL.
#pragma once

#include "platform/unknown.h"

[[nodiscard]] HRESULT CreateFileSource(REFIID riid, void** ppv);
