#include "crypto/encrypting_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/scratch_buffer.h"
#include "crypto/stored_stream.h"

namespace {

// Room after a span for the padding block and then some, as the stored layout was always
// written with.
constexpr LONGLONG kSlackBlocks = 3;
constexpr LONGLONG kSlackBytes = 1024;
// Far beyond any recording, and small enough that no position sum below can overflow.
constexpr LONGLONG kMaxImage = INT64_MAX / 4;

LONGLONG ScratchSize(LONGLONG span, LONGLONG unit) {
    return span + kSlackBlocks * unit + kSlackBytes;
}

}  // namespace

HRESULT EncryptingWriter::WriteAt(IStream* stream, LONGLONG position, const BYTE* data,
                                  LONG count) {
    if (stream == nullptr) return E_NOINTERFACE;
    if (position < 0 || count < 0 || position > kMaxImage) return E_INVALIDARG;
    // Only Append grows the image; a patch beyond it would leave a hole of undefined blocks.
    if (handler_.HasKey() && position > length_ - count) return E_INVALIDARG;
    return Write(stream, position, data, count);
}

HRESULT EncryptingWriter::Append(IStream* stream, const BYTE* data, LONG count) {
    if (count < 0 || length_ > kMaxImage - count) return E_INVALIDARG;
    const HRESULT hr = stream == nullptr ? E_NOINTERFACE : Write(stream, length_, data, count);
    length_ += count;
    return hr;
}

HRESULT EncryptingWriter::Write(IStream* stream, LONGLONG position, const BYTE* data, LONG count) {
    if (data == nullptr && count != 0) return E_POINTER;
    if (!handler_.HasKey()) return WriteStored(stream, position, data, static_cast<DWORD>(count));
    const LONGLONG unit = handler_.GetBlockSize();
    if (position + count >= length_) return WriteTail(stream, position, data, count, unit);
    return Rewrite(stream, position, data, count, unit);
}

// Re-encrypts from the block before the new bytes to the new end, with fresh padding.
HRESULT EncryptingWriter::WriteTail(IStream* stream, LONGLONG position, const BYTE* data,
                                    LONG count, LONGLONG unit) {
    // At a block boundary the span starts one block earlier: the last stored block may be
    // all padding, and it must be replaced, never left inside the image.
    LONGLONG start = position - position % unit;
    if (position % unit == 0) start = position >= unit ? position - unit : 0;
    const LONGLONG plain = position + count - start;
    const LONGLONG stored = start < ciphertextEnd_ ? ciphertextEnd_ - start : 0;
    const LONGLONG size = ScratchSize(std::max(plain, stored), unit);
    if (size > UINT32_MAX) return E_INVALIDARG;
    ScratchBuffer scratch(static_cast<SIZE_T>(size));
    BYTE* bytes = scratch.get();
    if (bytes == nullptr) return E_OUTOFMEMORY;

    // The plaintext of the span is the stored part, then zeros up to the new bytes (none
    // unless an earlier append failed), then the new bytes; the cipher adds the padding.
    DWORD kept = 0;
    if (stored > 0) {
        kept = static_cast<DWORD>(stored);
        HRESULT hr = ReadStored(stream, headerOffset_ + start, bytes, kept);
        if (SUCCEEDED(hr)) hr = handler_.Decrypt(true, bytes, &kept);
        if (FAILED(hr)) return hr;
    }
    if (kept < position - start)
        std::memset(bytes + kept, 0, static_cast<size_t>(position - start - kept));
    if (count > 0) std::memcpy(bytes + (position - start), data, static_cast<size_t>(count));
    DWORD length = static_cast<DWORD>(plain);
    HRESULT hr = handler_.Encrypt(true, bytes, &length, static_cast<DWORD>(size));
    if (SUCCEEDED(hr)) hr = WriteStored(stream, headerOffset_ + start, bytes, length);
    if (FAILED(hr)) return hr;
    ciphertextEnd_ = start + length;
    return S_OK;
}

// Re-encrypts exactly the blocks the range touches; the padded end stays as it is.
HRESULT EncryptingWriter::Rewrite(IStream* stream, LONGLONG position, const BYTE* data, LONG count,
                                  LONGLONG unit) {
    if (count == 0) return S_OK;
    const LONGLONG start = position - position % unit;
    const LONGLONG end = (position + count + unit - 1) / unit * unit;
    // Only after a failed write can the stored ciphertext be shorter than the image.
    if (end > ciphertextEnd_) return E_UNEXPECTED;
    const LONGLONG span = end - start;
    const LONGLONG size = ScratchSize(span, unit);
    if (size > UINT32_MAX) return E_INVALIDARG;
    ScratchBuffer scratch(static_cast<SIZE_T>(size));
    BYTE* bytes = scratch.get();
    if (bytes == nullptr) return E_OUTOFMEMORY;

    // Read back unless the new bytes cover the whole span.
    DWORD length = static_cast<DWORD>(span);
    if (position % unit != 0 || (position + count) % unit != 0) {
        HRESULT hr = ReadStored(stream, headerOffset_ + start, bytes, length);
        if (SUCCEEDED(hr)) hr = handler_.Decrypt(false, bytes, &length);
        if (FAILED(hr)) return hr;
    }
    std::memcpy(bytes + (position - start), data, static_cast<size_t>(count));
    HRESULT hr = handler_.Encrypt(false, bytes, &length, static_cast<DWORD>(size));
    if (SUCCEEDED(hr)) hr = WriteStored(stream, headerOffset_ + start, bytes, length);
    return hr;
}
