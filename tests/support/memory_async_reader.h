// An IAsyncReader over a copy of some bytes, as a file source would serve them: SyncRead
// and Length work, everything else is E_NOTIMPL. Logs every SyncRead and can fail them,
// or hold them back until the test lets them go. Safe for concurrent readers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/iasyncreader.h"

class MemoryAsyncReader final : public IAsyncReader {
  public:
    struct Access {
        LONGLONG offset;
        LONG size;
        bool operator==(const Access&) const = default;
    };

    static MemoryAsyncReader* Create(std::vector<BYTE> bytes) {
        return new MemoryAsyncReader(std::move(bytes));
    }

    void FailReads(HRESULT error) { readError_ = error; }
    // Reads that touch stored bytes [from, to) fail with `error` from now on.
    void FailReadsOver(LONGLONG from, LONGLONG to, HRESULT error);
    // Reads that touch stored bytes from `offset` on wait until ReleaseReads.
    void HoldReadsFrom(LONGLONG offset);
    // Waits until at least `count` reads are held back.
    void WaitForHeldReads(int count);
    void ReleaseReads();
    std::vector<Access> Reads() const;
    void ClearLog();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

  private:
    explicit MemoryAsyncReader(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
    ~MemoryAsyncReader() = default;

    std::atomic<ULONG> refs_{1};
    const std::vector<BYTE> bytes_;
    std::atomic<HRESULT> readError_{S_OK};
    mutable std::mutex lock_;
    std::vector<Access> reads_;  // guarded by lock_, as is everything below
    LONGLONG failFrom_ = 0;
    LONGLONG failTo_ = 0;
    HRESULT rangeError_ = S_OK;
    LONGLONG holdFrom_ = -1;
    int held_ = 0;
    std::condition_variable holdChanged_;
};
