/*
 * Marks a stored file at offset 0 and tells the writer or reader to start its image right behind
 * the mark, at stored offset 4.
 */
#include "crypto/stream_magic.h"

#include <cstring>

#include "crypto/stored_stream.h"

HRESULT WriteStreamMagic(IStream* stream, EncryptingWriter& writer) {
    if (stream == nullptr) return E_NOINTERFACE;
    ULARGE_INTEGER empty;
    empty.QuadPart = 0;
    HRESULT hr = stream->SetSize(empty);
    writer.SetHeaderOffset(kStreamMagicSize);
    const HRESULT written = WriteStored(stream, 0, kStreamMagic, sizeof kStreamMagic);
    // The magic is written even when SetSize failed, but SetSize's error is the one returned.
    return FAILED(hr) ? hr : written;
}

HRESULT CheckStreamMagic(IAsyncReader* source, DecryptingReader& reader) {
    if (source == nullptr) return E_NOINTERFACE;
    BYTE bytes[sizeof kStreamMagic] = {};
    HRESULT hr = source->SyncRead(0, sizeof bytes, bytes);
    // S_FALSE is a success code, so a FAILED test would let a short read reach the comparison.
    if (hr != S_OK) return hr;
    if (std::memcmp(bytes, kStreamMagic, sizeof bytes) != 0) return E_FAIL;
    reader.SetHeaderOffset(kStreamMagicSize);
    return S_OK;
}
