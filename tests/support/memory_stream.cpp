/*
 * Keeps a byte vector and one position that Read, Write and Seek share, and applies the faults a
 * test has set. A Write passes the hold, is logged, meets the single-write failure and then the
 * byte budget. Write, Snapshot and the hold calls take lock_, so a test can copy the bytes while
 * another thread writes; Read, Seek and SetSize do not take it and must not overlap a write.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>

void MemoryStream::FailWritesAfter(ULONGLONG budget, HRESULT error) {
    limited_ = true;
    budget_ = budget;
    writeError_ = error;
}

std::vector<BYTE> MemoryStream::Snapshot() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}

void MemoryStream::HoldWrites(size_t passing) {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = true;
    passing_ = passing;
}

void MemoryStream::ReleaseWrites() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        held_ = false;
    }
    released_.notify_all();
}

void MemoryStream::ClearFaults() {
    limited_ = false;
    // 0 matches no write, because the log already holds the current one when Write compares.
    failWrite_ = 0;
    writeError_ = readError_ = seekError_ = S_OK;
}

void MemoryStream::ClearLog() {
    // This also restarts the numbering that FailWrite counts by.
    writes_.clear();
    reads_.clear();
}

STDMETHODIMP MemoryStream::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryStream::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    reads_.push_back({position_, cb});
    if (FAILED(readError_)) return readError_;
    // Seek may leave the position past the end; the comparison keeps the unsigned subtraction from
    // wrapping.
    const ULONGLONG available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
    if (n > 0) std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (pcbRead != nullptr) *pcbRead = n;
    return n == cb ? S_OK : S_FALSE;
}

STDMETHODIMP MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    std::unique_lock<std::mutex> hold(lock_);
    // After HoldWrites(2) two writes go through and the third waits for ReleaseWrites.
    if (passing_ > 0) {
        --passing_;
    } else {
        released_.wait(hold, [this] { return !held_; });
    }
    if (pcbWritten != nullptr) *pcbWritten = 0;
    writes_.push_back({position_, cb});
    if (writes_.size() == failWrite_) return failWriteError_;
    ULONG n = cb;
    // With a budget of 10, writes of 6 and 8 store 6 and 4; the second returns writeError_.
    if (limited_) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, budget_));
    if (n > 0) {
        // Writing 2 bytes at position 10 of a 4-byte stream grows it to 12, with zeros in the gap.
        if (bytes_.size() < position_ + n) bytes_.resize(position_ + n);
        std::memcpy(bytes_.data() + position_, pv, n);
        position_ += n;
    }
    if (limited_) budget_ -= n;
    if (pcbWritten != nullptr) *pcbWritten = n;
    return n == cb ? S_OK : writeError_;
}

STDMETHODIMP MemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                ULARGE_INTEGER* plibNewPosition) {
    if (FAILED(seekError_)) return seekError_;
    LONGLONG base = dwOrigin == STREAM_SEEK_SET   ? 0
                    : dwOrigin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                                                  : static_cast<LONGLONG>(bytes_.size());
    // An unknown origin took the end as its base above, so it is refused here, before the position
    // changes.
    if (dwOrigin > STREAM_SEEK_END || base + dlibMove.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(base + dlibMove.QuadPart);
    if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
    return S_OK;
}

STDMETHODIMP MemoryStream::SetSize(ULARGE_INTEGER libNewSize) {
    bytes_.resize(libNewSize.QuadPart);
    return S_OK;
}

STDMETHODIMP MemoryStream::Stat(STATSTG* pstatstg, DWORD) {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    // Zeroing also leaves the name pointer null, so the caller has no string to free.
    std::memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = bytes_.size();
    return S_OK;
}
