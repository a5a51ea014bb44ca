// The four bytes in front of every encrypted file, and the steps that write and check them.
#pragma once

#include "crypto/decrypting_reader.h"
#include "crypto/encrypting_writer.h"

inline constexpr BYTE kStreamMagic[4] = {'Q', 'V', 'L', 'T'};
inline constexpr LONGLONG kStreamMagicSize = sizeof kStreamMagic;

// Starts an encrypted file: empties the stream, puts the writer's image behind the magic
// and writes the magic at offset 0. Returns the first failure of these steps.
[[nodiscard]] HRESULT WriteStreamMagic(IStream* stream, EncryptingWriter& writer);

// Reads the first four stored bytes. S_OK when they are the magic (the reader's image then
// starts behind it); E_FAIL when they differ; otherwise the read's own result (S_FALSE for
// a stream shorter than the magic, or an error).
[[nodiscard]] HRESULT CheckStreamMagic(IAsyncReader* source, DecryptingReader& reader);
