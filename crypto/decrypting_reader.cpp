#include "crypto/decrypting_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "crypto/scratch_buffer.h"
#include "platform/com_holder.h"

namespace {

constexpr LONGLONG kSlackBlocks = 3;
constexpr LONGLONG kSlackBytes = 1024;
// Far beyond any stored file, and small enough that no offset sum below can overflow.
constexpr LONGLONG kMaxPosition = INT64_MAX / 4;
// Reads of this size or more that end before the final block go straight into the
// caller's buffer: the whole blocks inside the range are fetched and decrypted in place, and
// only the partial blocks at its two edges pass through a small local block. Copying a
// large sample once more through a fresh scratch buffer costs as much as decrypting it.
constexpr LONGLONG kDirectMinimum = 16 * 1024;
constexpr LONGLONG kEdgeCapacity = 32;
// Whole blocks of a read are split among the workers in pieces of at least this much; below
// it, handing a piece to another thread costs more than it saves.
constexpr LONGLONG kPieceMinimum = 256 * 1024;

// The upstream reader of one call, released when the call ends.
HRESULT Obtain(AsyncReaderSource& source, ComHolder<IAsyncReader>& reader) {
    HRESULT hr = source.GetAsyncReader(reader.Out());
    if (SUCCEEDED(hr) && reader == nullptr) hr = E_NOINTERFACE;
    return hr;
}

}  // namespace

HRESULT DecryptingReader::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    if (position < 0 || count < 0 || position > kMaxPosition) return E_INVALIDARG;
    if (destination == nullptr && count != 0) return E_POINTER;
    ComHolder<IAsyncReader> upstream;
    HRESULT hr = Obtain(source_, upstream);
    if (FAILED(hr)) return hr;
    if (!handler_.HasKey()) return upstream->SyncRead(position, count, destination);
    if (count == 0) return S_OK;
    return ReadBlocks(upstream.get(), position, count, destination);
}

HRESULT DecryptingReader::ReadBlocks(IAsyncReader* reader, LONGLONG position, LONG count,
                                     BYTE* destination) {
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG skip = position % unit;
    const LONGLONG fetch = (skip + count + unit - 1) / unit * unit;
    if (fetch > INT32_MAX) return E_INVALIDARG;
    if (count >= kDirectMinimum && 2 * unit <= kEdgeCapacity) {
        const HRESULT hr = ReadInPlace(reader, position, count, destination);
        if (hr != S_FALSE) return hr;
        // The range reaches the final block, or the stream ends sooner: the general path
        // below decides what is left.
    }
    return ReadThroughScratch(reader, position, count, destination);
}

// The block after the range is fetched with its last partial block (or alone), before
// anything else: once it arrived, the range holds no final block and needs no padding check,
// and no length query was needed to know it.
HRESULT DecryptingReader::ReadInPlace(IAsyncReader* reader, LONGLONG position, LONG count,
                                      BYTE* destination) {
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG skip = position % unit;
    const LONGLONG end = position + count;
    const LONGLONG head = (unit - skip) % unit;  // bytes before the first whole block
    const LONGLONG tail = end % unit;            // bytes after the last whole block
    BYTE edge[kEdgeCapacity];
    HRESULT hr = S_OK;
    if (tail != 0) {
        hr = ReadSpan(reader, end - tail, 2 * unit, edge);
        if (hr != S_OK) return hr;
        std::memcpy(destination + count - tail, edge, static_cast<size_t>(tail));
    } else {
        hr = reader->SyncRead(headerOffset_ + end, static_cast<LONG>(unit), edge);
        if (hr != S_OK) return hr;
    }
    if (head != 0) {
        hr = ReadSpan(reader, position - skip, unit, edge);
        if (hr != S_OK) return hr;
        std::memcpy(destination, edge + skip, static_cast<size_t>(head));
    }
    return ReadWholeBlocks(reader, position + head, count - head - tail, destination + head);
}

// Whole blocks before the final one, fetched and decrypted by the workers side by side.
HRESULT DecryptingReader::ReadWholeBlocks(IAsyncReader* reader, LONGLONG position, LONGLONG length,
                                          BYTE* into) {
    const LONGLONG pieces = std::min<LONGLONG>(workers_.Parallelism(), length / kPieceMinimum);
    if (pieces <= 1 || callingThreadOnly_) return ReadSpan(reader, position, length, into);
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG step = (length / pieces + unit - 1) / unit * unit;
    return workers_.Run(static_cast<LONG>(pieces), [&](LONG index) {
        const LONGLONG from = index * step;
        const LONGLONG size = std::min(step, length - from);
        return size <= 0 ? S_OK : ReadSpan(reader, position + from, size, into + from);
    });
}

// Whole blocks that are known not to hold the final one: S_FALSE when fewer arrived.
HRESULT DecryptingReader::ReadSpan(IAsyncReader* reader, LONGLONG position, LONGLONG length,
                                   BYTE* into) {
    HRESULT hr = reader->SyncRead(headerOffset_ + position, static_cast<LONG>(length), into);
    if (hr != S_OK) return hr;
    DWORD decrypted = static_cast<DWORD>(length);
    return handler_.Decrypt(false, into, &decrypted);
}

// Fetches the whole blocks around the range with one read and decrypts them in place. A
// read that reaches the end of the stored stream ends with the padded block, so that part
// is decrypted as the final one, and the padding is never handed out as image bytes.
HRESULT DecryptingReader::ReadThroughScratch(IAsyncReader* reader, LONGLONG position, LONG count,
                                             BYTE* destination) {
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG skip = position % unit;
    const LONGLONG fetch = (skip + count + unit - 1) / unit * unit;
    const LONGLONG offset = headerOffset_ + position - skip;
    ScratchBuffer scratch(static_cast<SIZE_T>(fetch + kSlackBlocks * unit + kSlackBytes));
    BYTE* bytes = scratch.get();
    if (bytes == nullptr) return E_OUTOFMEMORY;

    // One block more than the range shows, when it arrives, that the final block lies beyond;
    // only a read that comes up short asks for the length. A range too large for that
    // (2 GiB) asks in any case.
    const LONGLONG probe = fetch + unit <= INT32_MAX ? unit : 0;
    HRESULT hr = reader->SyncRead(offset, static_cast<LONG>(fetch + probe), bytes);
    if (FAILED(hr)) return hr;
    DWORD length = static_cast<DWORD>(fetch);
    LONGLONG total = 0;
    if (hr != S_OK || probe == 0) {
        LONGLONG available = 0;
        const HRESULT sized = reader->Length(&total, &available);
        if (FAILED(sized)) return sized;
    }
    if (hr == S_OK && (probe != 0 || offset + fetch < total)) {
        hr = handler_.Decrypt(false, bytes, &length);
        if (FAILED(hr)) return hr;
        std::memcpy(destination, bytes + skip, static_cast<size_t>(count));
        return S_OK;
    }

    const LONGLONG arrived = std::clamp(total - offset, LONGLONG{0}, fetch);
    LONGLONG copied = 0;
    if (arrived > 0) {
        length = static_cast<DWORD>(arrived);
        hr = handler_.Decrypt(true, bytes, &length);
        if (FAILED(hr)) return hr;
        copied = std::clamp(static_cast<LONGLONG>(length) - skip, LONGLONG{0},
                            static_cast<LONGLONG>(count));
    }
    if (copied > 0) std::memcpy(destination, bytes + skip, static_cast<size_t>(copied));
    std::memset(destination + copied, 0, static_cast<size_t>(count - copied));
    return copied == count ? S_OK : S_FALSE;
}

LONGLONG DecryptingReader::Length() {
    ComHolder<IAsyncReader> upstream;
    if (FAILED(Obtain(source_, upstream))) return 0;
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (FAILED(upstream->Length(&total, &available))) return 0;
    return total < headerOffset_ ? 0 : total - headerOffset_;
}

HRESULT DecryptingReader::ImageLength(LONGLONG* length) {
    if (length == nullptr) return E_POINTER;
    *length = 0;
    if (!handler_.HasKey()) return E_UNEXPECTED;
    ComHolder<IAsyncReader> upstream;
    HRESULT hr = Obtain(source_, upstream);
    if (FAILED(hr)) return hr;
    LONGLONG total = 0;
    LONGLONG available = 0;
    hr = upstream->Length(&total, &available);
    if (FAILED(hr)) return hr;
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG stored = total - headerOffset_;
    if (stored < unit || stored % unit != 0) return NTE_BAD_DATA;

    ScratchBuffer scratch(static_cast<SIZE_T>(unit + kSlackBlocks * unit + kSlackBytes));
    BYTE* bytes = scratch.get();
    if (bytes == nullptr) return E_OUTOFMEMORY;
    hr = upstream->SyncRead(total - unit, static_cast<LONG>(unit), bytes);
    if (hr == S_FALSE) hr = NTE_BAD_DATA;  // the stream shrank under us
    if (FAILED(hr)) return hr;
    DWORD last = static_cast<DWORD>(unit);
    hr = handler_.Decrypt(true, bytes, &last);
    if (FAILED(hr)) return hr;
    *length = stored - unit + last;
    return S_OK;
}
