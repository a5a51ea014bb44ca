// An IStream over bytes in memory that fails on demand: writes that stop after a number
// of bytes (short or with an error such as a full disk), failing reads and seeks. It logs
// every read and write with its offset, so tests can see which stored bytes were touched.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/objidl.h"

class MemoryStream final : public IStream {
  public:
    struct Access {
        ULONGLONG offset;
        ULONG size;
        bool operator==(const Access&) const = default;
    };

    static MemoryStream* Create() { return new MemoryStream(); }  // one reference

    std::vector<BYTE>& Bytes() { return bytes_; }
    // The bytes stored so far, also while another thread may be writing.
    std::vector<BYTE> Snapshot();
    // Writes after the next `passing` ones wait while held, so that a test sees what a write
    // still to come leaves out.
    void HoldWrites(size_t passing = 0);
    void ReleaseWrites();

    // Writes store bytes until `budget` bytes in all were written from now on; the write
    // that reaches the budget stores what fits and returns `error`, or S_OK with the short
    // count when `error` is S_OK. Later writes store nothing.
    void FailWritesAfter(ULONGLONG budget, HRESULT error);
    // Only the write numbered `n` (from 1, as Writes() logs them) fails with `error`, storing
    // nothing; the writes before and after it store as usual.
    void FailWrite(size_t n, HRESULT error) {
        failWrite_ = n;
        failWriteError_ = error;
    }
    void FailReads(HRESULT error) { readError_ = error; }
    void FailSeeks(HRESULT error) { seekError_ = error; }
    void ClearFaults();

    const std::vector<Access>& Writes() const { return writes_; }
    const std::vector<Access>& Reads() const { return reads_; }
    void ClearLog();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                      ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override {
        ++commits;
        return S_OK;
    }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    std::atomic<int> commits{0};  // Commit calls

  private:
    MemoryStream() = default;
    ~MemoryStream() = default;

    std::atomic<ULONG> refs_{1};
    std::mutex lock_;  // bytes_ against Snapshot, and the hold
    std::condition_variable released_;
    bool held_ = false;
    size_t passing_ = 0;  // writes that still pass the hold
    std::vector<BYTE> bytes_;
    ULONGLONG position_ = 0;
    bool limited_ = false;
    ULONGLONG budget_ = 0;
    HRESULT writeError_ = S_OK;
    size_t failWrite_ = 0;
    HRESULT failWriteError_ = S_OK;
    HRESULT readError_ = S_OK;
    HRESULT seekError_ = S_OK;
    std::vector<Access> writes_;
    std::vector<Access> reads_;
};
