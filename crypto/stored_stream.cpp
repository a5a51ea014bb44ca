/*
 * Each transfer is a seek followed by a single Read or Write, so it moves the stream's own
 * position, and another user of the same stream must not come between the two calls.
 */
#include "crypto/stored_stream.h"

namespace {

HRESULT SeekTo(IStream* stream, LONGLONG offset) {
    LARGE_INTEGER target;
    target.QuadPart = offset;
    return stream->Seek(target, STREAM_SEEK_SET, nullptr);
}

}  // namespace

HRESULT WriteStored(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count) {
    HRESULT hr = SeekTo(stream, offset);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(data, count, &written);
    if (FAILED(hr)) return hr;
    return written == count ? S_OK : E_FAIL;
}

HRESULT ReadStored(IStream* stream, LONGLONG offset, BYTE* data, DWORD count) {
    HRESULT hr = SeekTo(stream, offset);
    if (FAILED(hr)) return hr;
    ULONG read = 0;
    hr = stream->Read(data, count, &read);
    if (FAILED(hr)) return hr;
    // Read can succeed with fewer bytes at the stream's end, so the count decides: 3 bytes for a
    // count of 4 give E_FAIL.
    return read == count ? S_OK : E_FAIL;
}
