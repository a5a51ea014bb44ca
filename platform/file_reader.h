// IAsyncReader over a file, as an asynchronous file source's output pin offers it.
#pragma once

#include "platform/iasyncreader.h"

// SyncRead reads at any position (S_FALSE with the bytes that exist when the end of the
// file comes first) and may be called from many threads at once: there is no shared
// cursor. Length reports the file size as both total and available. The queued and
// aligned reading methods (RequestAllocator, Request, WaitForNext, SyncReadAligned)
// return E_NOTIMPL; BeginFlush and EndFlush do nothing.
HRESULT CreateFileReader(LPCWSTR path, IAsyncReader** reader);
