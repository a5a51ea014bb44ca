// An IAsyncReader in front of another that notes which threads read, and whose reads can
// take a lock first, as the reads of a source that takes its filter lock do. A read that
// does not get the lock within the patience fails with E_ABORT instead of waiting for ever,
// so that a test of a lock cycle fails rather than hangs. Safe for concurrent readers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/iasyncreader.h"

// A recursive lock with a bounded wait, usable with std::lock_guard and std::unique_lock.
// Built on a mutex and a condition variable, which the thread sanitizer follows (it does
// not follow the timed waits of std::recursive_timed_mutex).
class RecursiveLock {
  public:
    void lock();
    void unlock();
    template <class Duration>
    bool try_lock_for(Duration patience) {
        return Acquire(std::chrono::duration_cast<std::chrono::milliseconds>(patience));
    }

  private:
    bool Acquire(std::chrono::milliseconds patience);

    std::mutex lock_;
    std::condition_variable released_;
    std::thread::id owner_;  // guarded by lock_, as is depth_
    int depth_ = 0;
};

class LockingAsyncReader final : public IAsyncReader {
  public:
    // Takes a reference to `inner`.
    static LockingAsyncReader* Create(IAsyncReader* inner) { return new LockingAsyncReader(inner); }

    // Held by a test around the calls that must not wait for another thread's read.
    RecursiveLock& Lock() { return lock_; }
    void LockReads(bool on) { lockReads_ = on; }
    // How long a read waits for the lock or for another thread's read; 10 s unless set.
    void SetPatience(std::chrono::milliseconds patience) { patience_ = patience; }
    // Reads by `thread` wait (at most the patience) until another thread has read, so that
    // work handed to other threads surely reaches them before the caller could do it all.
    void HoldBackReadsOf(std::thread::id thread);

    // The threads that read since the log was last cleared; whether a read ran out of
    // patience waiting for the lock.
    std::set<std::thread::id> Readers();
    bool GaveUp() const { return gaveUp_; }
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
    explicit LockingAsyncReader(IAsyncReader* inner);
    ~LockingAsyncReader();
    // Notes the calling thread and waits as HoldBackReadsOf asks.
    void Note();

    std::atomic<ULONG> refs_{1};
    IAsyncReader* inner_;
    RecursiveLock lock_;
    std::atomic<bool> lockReads_{false};
    std::atomic<bool> gaveUp_{false};
    std::atomic<std::chrono::milliseconds> patience_{std::chrono::seconds(10)};
    std::mutex logLock_;
    std::condition_variable otherRead_;
    std::set<std::thread::id> readers_;  // guarded by logLock_, as are the two below
    std::thread::id heldBack_;
    bool holding_ = false;
};
