/*
 * Serves reads from a fixed byte vector; each one is logged, may be held, and may meet an injected
 * failure before the copy. lock_ covers the log, the hold and the failing range, but not the copy,
 * which can run on several threads because bytes_ is const. One condition variable serves both
 * waits: the test's for held reads and the reads' for their release.
 */
#include "memory_async_reader.h"

#include <algorithm>
#include <cstring>

std::vector<MemoryAsyncReader::Access> MemoryAsyncReader::Reads() const {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
}

void MemoryAsyncReader::ClearLog() {
    std::lock_guard<std::mutex> hold(lock_);
    reads_.clear();
}

STDMETHODIMP MemoryAsyncReader::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
        *ppv = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryAsyncReader::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

void MemoryAsyncReader::FailReadsOver(LONGLONG from, LONGLONG to, HRESULT error) {
    std::lock_guard<std::mutex> hold(lock_);
    failFrom_ = from;
    failTo_ = to;
    rangeError_ = error;
}

void MemoryAsyncReader::HoldReadsFrom(LONGLONG offset) {
    std::lock_guard<std::mutex> hold(lock_);
    holdFrom_ = offset;
}

void MemoryAsyncReader::WaitForHeldReads(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    holdChanged_.wait(hold, [&] { return held_ >= count; });
}

void MemoryAsyncReader::ReleaseReads() {
    std::lock_guard<std::mutex> hold(lock_);
    holdFrom_ = -1;
    holdChanged_.notify_all();
}

STDMETHODIMP MemoryAsyncReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    {
        std::unique_lock<std::mutex> hold(lock_);
        // Logged before every check, so held, failing and invalid reads appear too.
        reads_.push_back({llPosition, lLength});
        const LONGLONG end = llPosition + lLength;
        // With a hold from 100, 10 bytes at 90 end at 100 and pass; at 91 they wait.
        if (holdFrom_ >= 0 && end > holdFrom_) {
            ++held_;
            holdChanged_.notify_all();
            holdChanged_.wait(hold, [&] { return holdFrom_ < 0 || end <= holdFrom_; });
            --held_;
        }
        // Tested after the hold, so a range set while the read waited still applies.
        if (FAILED(rangeError_) && llPosition < failTo_ && end > failFrom_) return rangeError_;
    }
    if (FAILED(readError_.load())) return readError_.load();
    if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
    const auto size = static_cast<LONGLONG>(bytes_.size());
    // Of 100 bytes, 20 at 90 copy 10 and give S_FALSE; at 120 the difference of -20 clamps to 0.
    const LONGLONG n = std::clamp<LONGLONG>(size - llPosition, 0, lLength);
    if (n > 0) std::memcpy(pBuffer, bytes_.data() + llPosition, static_cast<size_t>(n));
    return n == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP MemoryAsyncReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (pTotal == nullptr || pAvailable == nullptr) return E_POINTER;
    *pTotal = *pAvailable = static_cast<LONGLONG>(bytes_.size());
    return S_OK;
}
