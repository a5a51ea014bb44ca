// Positioned whole reads and writes on an IStream, as the encrypting writer needs them.
#pragma once

#include "platform/objidl.h"

// Seeks to `offset` and writes all `count` bytes: the stream's error, or E_FAIL when it
// took fewer bytes.
[[nodiscard]] HRESULT WriteStored(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count);
// Seeks to `offset` and reads all `count` bytes: the stream's error, or E_FAIL when fewer
// bytes were there.
[[nodiscard]] HRESULT ReadStored(IStream* stream, LONGLONG offset, BYTE* data, DWORD count);
