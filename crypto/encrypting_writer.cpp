#include "crypto/encrypting_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/scratch_buffer.h"
#include "crypto/stored_stream.h"
#include "platform/secure_zero.h"

namespace {

// Room after a span for the padding block and then some, as the stored layout was always
// written with.
constexpr LONGLONG kSlackBlocks = 3;
constexpr LONGLONG kSlackBytes = 1024;
// Far beyond any recording, and small enough that no position sum below can overflow.
constexpr LONGLONG kMaxImage = INT64_MAX / 4;
// The largest cipher block the held bytes are laid out for.
constexpr LONGLONG kMaxUnit = 32;
constexpr LONGLONG kHeldCapacity = EncryptingWriter::kHeldBytes + kSlackBytes;

LONGLONG ScratchSize(LONGLONG span, LONGLONG unit) {
    return span + kSlackBlocks * unit + kSlackBytes;
}

}  // namespace

EncryptingWriter::~EncryptingWriter() {
    Reset();
}

void EncryptingWriter::Reset() {
    // The write in flight reads a buffer; what it stored no longer matters.
    (void)behind_.Wait();
    if (buffers_ != nullptr) {
        // Recorded media are plaintext that the file only holds encrypted.
        for (size_t i = 0; i < kBuffers; ++i)
            SecureZeroMemory(buffers_ + i * kHeldCapacity, static_cast<SIZE_T>(touched_));
        CoTaskMemFree(buffers_);
        buffers_ = held_ = nullptr;
    }
    current_ = 0;
    flushWrites_.clear();
    length_ = storedEnd_ = heldStart_ = writtenEnd_ = touched_ = 0;
    tailStored_ = true;
    firstFailure_ = S_OK;
}

HRESULT EncryptingWriter::Note(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(firstFailure_)) firstFailure_ = hr;
    return hr;
}

// The buffer is taken only while nothing is held: once bytes were appended without it,
// they are lost, and nothing after them is stored either.
bool EncryptingWriter::HaveBuffer() {
    if (buffers_ == nullptr && length_ == heldStart_) {
        buffers_ =
            static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(kBuffers * kHeldCapacity)));
        held_ = buffers_;
        current_ = 0;
    }
    return buffers_ != nullptr;
}

size_t EncryptingWriter::FlushesBehindPending(bool waitForOne, HRESULT* failure) {
    *failure = S_OK;
    if (waitForOne && !flushWrites_.empty()) *failure = Note(behind_.WaitFor(flushWrites_.front()));
    while (!flushWrites_.empty() && behind_.Finished(flushWrites_.front()))
        flushWrites_.pop_front();
    return flushWrites_.size();
}

HRESULT EncryptingWriter::WriteHeldBuffer(IStream* stream, LONGLONG whole, DWORD length,
                                          LONGLONG keep, const BYTE* kept, bool write, bool flush) {
    // With one write fewer than the most pending, the oldest (the next buffer's) is done.
    const HRESULT previous = Note(behind_.WaitUntilPending(WriteBehind::kMostWrites - 1));
    const size_t next = (current_ + 1) % kBuffers;
    BYTE* nextBuffer = buffers_ + next * kHeldCapacity;
    std::memcpy(nextBuffer, kept, static_cast<size_t>(keep));
    if (write) {
        const size_t number = behind_.Start(stream, headerOffset_ + heldStart_, held_, length);
        if (flush) flushWrites_.push_back(number);
        writtenEnd_ = heldStart_ + length;
    }
    held_ = nextBuffer;
    current_ = next;
    heldStart_ += whole;
    return previous;
}

HRESULT EncryptingWriter::Settle() {
    const HRESULT hr = behind_.Wait();
    if (SUCCEEDED(hr)) storedEnd_ = std::max(storedEnd_, writtenEnd_);
    return Note(hr);
}

HRESULT EncryptingWriter::WriteAt(IStream* stream, LONGLONG position, const BYTE* data,
                                  LONG count) {
    if (stream == nullptr) return E_NOINTERFACE;
    if (position < 0 || count < 0 || position > kMaxImage) return E_INVALIDARG;
    if (data == nullptr && count != 0) return E_POINTER;
    if (!handler_.HasKey()) return WriteStored(stream, position, data, static_cast<DWORD>(count));
    // Only Append grows the image; a patch beyond it would leave a hole of undefined blocks.
    if (position > length_ - count) return E_INVALIDARG;
    if (count == 0) return S_OK;

    // Stored blocks are rewritten in the stream, held bytes patched in memory.
    const LONGLONG end = position + count;
    HRESULT hr = S_OK;
    if (position < heldStart_) {
        // The blocks may be in the background write: it must have stored them first.
        hr = Settle();
        const LONG stored = static_cast<LONG>(std::min(end, heldStart_) - position);
        const HRESULT rewritten =
            Note(Rewrite(stream, position, data, stored, handler_.GetBlockSize()));
        if (SUCCEEDED(hr)) hr = rewritten;
    }
    if (end > heldStart_) {
        if (!HaveBuffer()) return Note(E_OUTOFMEMORY);
        const LONGLONG from = std::max(position, heldStart_);
        std::memcpy(held_ + (from - heldStart_), data + (from - position),
                    static_cast<size_t>(end - from));
        tailStored_ = false;
    }
    return hr;
}

HRESULT EncryptingWriter::Append(IStream* stream, const BYTE* data, LONG count) {
    if (count < 0 || length_ > kMaxImage - count) return E_INVALIDARG;
    HRESULT given = S_OK;
    if (stream == nullptr) {
        given = E_NOINTERFACE;
    } else if (data == nullptr && count != 0) {
        given = E_POINTER;
    }
    if (!handler_.HasKey()) {
        const HRESULT hr =
            FAILED(given) ? given : WriteStored(stream, length_, data, static_cast<DWORD>(count));
        length_ += count;
        return hr;
    }
    // Bytes that could not be taken count as zeros, so that the layout goes on.
    const HRESULT hr = Hold(stream, SUCCEEDED(given) ? data : nullptr, count);
    return FAILED(given) ? Note(given) : hr;
}

HRESULT EncryptingWriter::Hold(IStream* stream, const BYTE* data, LONG count) {
    const LONGLONG unit = handler_.GetBlockSize();
    const HRESULT usable = unit <= 0 || unit > kMaxUnit ? E_UNEXPECTED
                           : HaveBuffer()               ? S_OK
                                                        : E_OUTOFMEMORY;
    if (FAILED(usable)) {
        length_ += count;
        return Note(usable);
    }
    tailStored_ = false;
    HRESULT result = S_OK;
    for (;;) {
        const LONGLONG held = length_ - heldStart_;
        const LONGLONG n = std::min<LONGLONG>(kHeldBytes - held, count);
        if (data != nullptr) {
            std::memcpy(held_ + held, data, static_cast<size_t>(n));
            data += n;
        } else {
            std::memset(held_ + held, 0, static_cast<size_t>(n));
        }
        length_ += n;
        touched_ = std::max(touched_, length_ - heldStart_);
        count -= static_cast<LONG>(n);
        if (count == 0) return result;
        const HRESULT hr = WriteHeldBlocks(stream, unit);
        if (SUCCEEDED(result)) result = hr;
    }
}

// Encrypts the whole blocks held and hands them to the background write, keeping the
// partial last one, which goes on in the next buffer once that buffer's write is done.
// Blocks whose write fails are given up (the failure is kept), as an unbuffered write would
// lose them.
HRESULT EncryptingWriter::WriteHeldBlocks(IStream* stream, LONGLONG unit) {
    const LONGLONG held = length_ - heldStart_;
    const LONGLONG whole = held - held % unit;
    if (whole == 0) return S_OK;
    DWORD length = static_cast<DWORD>(whole);
    HRESULT hr = stream == nullptr
                     ? E_NOINTERFACE
                     : handler_.Encrypt(false, held_, &length, static_cast<DWORD>(kHeldCapacity));
    const HRESULT previous =
        WriteHeldBuffer(stream, whole, length, held - whole, held_ + whole, SUCCEEDED(hr), false);
    return FAILED(previous) ? previous : Note(hr);
}

HRESULT EncryptingWriter::Flush(IStream* stream) {
    Settle();
    return FlushHeld(stream, false);
}

HRESULT EncryptingWriter::FlushBehind(IStream* stream) {
    return FlushHeld(stream, true);
}

// The cipher works in place, so the partial last block, which later appends extend, is kept
// aside; the whole blocks before it are stored for good by this write. Written behind, the
// partial block goes on in the next buffer, and the next write stores it again over this
// write's padded end.
HRESULT EncryptingWriter::FlushHeld(IStream* stream, bool behind) {
    if (tailStored_) return firstFailure_;
    if (stream == nullptr) return Note(E_NOINTERFACE);
    const LONGLONG unit = handler_.GetBlockSize();
    if (unit <= 0 || unit > kMaxUnit) return Note(E_UNEXPECTED);
    const LONGLONG held = length_ - heldStart_;
    const LONGLONG whole = held - held % unit;
    BYTE partial[kMaxUnit];
    std::memcpy(partial, held_ + whole, static_cast<size_t>(held - whole));
    DWORD length = static_cast<DWORD>(held);
    HRESULT hr = handler_.Encrypt(true, held_, &length, static_cast<DWORD>(kHeldCapacity));
    if (behind) {
        const HRESULT previous =
            WriteHeldBuffer(stream, whole, length, held - whole, partial, SUCCEEDED(hr), true);
        SecureZeroMemory(partial, sizeof partial);
        if (SUCCEEDED(hr)) tailStored_ = true;
        return FAILED(previous) ? previous : Note(hr);
    }
    if (SUCCEEDED(hr)) hr = WriteStored(stream, headerOffset_ + heldStart_, held_, length);
    if (SUCCEEDED(hr)) {
        storedEnd_ = heldStart_ + length;
        tailStored_ = true;
    }
    std::memcpy(held_, partial, static_cast<size_t>(held - whole));
    SecureZeroMemory(partial, sizeof partial);
    heldStart_ += whole;
    Note(hr);
    return firstFailure_;
}

// Re-encrypts exactly the stored blocks the range touches; the padded end stays as it is.
HRESULT EncryptingWriter::Rewrite(IStream* stream, LONGLONG position, const BYTE* data, LONG count,
                                  LONGLONG unit) {
    const LONGLONG start = position - position % unit;
    const LONGLONG end = (position + count + unit - 1) / unit * unit;
    // Only after a failed write can the stored ciphertext be shorter than the image.
    if (end > storedEnd_) return E_UNEXPECTED;
    const LONGLONG span = end - start;
    const LONGLONG size = ScratchSize(span, unit);
    if (size > UINT32_MAX) return E_INVALIDARG;
    ScratchBuffer scratch(static_cast<SIZE_T>(size));
    BYTE* bytes = scratch.get();
    if (bytes == nullptr) return E_OUTOFMEMORY;

    // Read back unless the new bytes cover the whole span.
    DWORD length = static_cast<DWORD>(span);
    HRESULT hr = S_OK;
    if (position % unit != 0 || (position + count) % unit != 0) {
        hr = ReadStored(stream, headerOffset_ + start, bytes, length);
        if (SUCCEEDED(hr)) hr = handler_.Decrypt(false, bytes, &length);
    }
    if (SUCCEEDED(hr)) {
        std::memcpy(bytes + (position - start), data, static_cast<size_t>(count));
        hr = handler_.Encrypt(false, bytes, &length, static_cast<DWORD>(size));
    }
    if (SUCCEEDED(hr)) hr = WriteStored(stream, headerOffset_ + start, bytes, length);
    SecureZeroMemory(bytes, static_cast<SIZE_T>(span));  // it may still hold plaintext
    return hr;
}
