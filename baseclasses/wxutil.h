// Small wrappers over the platform's synchronisation objects.
#pragma once

#include "platform/synch.h"

// The owning thread may lock again without blocking, but must unlock as many times as it locked.
// Copying is deleted because a CRITICAL_SECTION must stay at the address where it was initialised.
class CCritSec {
  public:
    CCritSec() { InitializeCriticalSection(&section_); }
    ~CCritSec() { DeleteCriticalSection(&section_); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { EnterCriticalSection(&section_); }
    void Unlock() { LeaveCriticalSection(&section_); }

  private:
    CRITICAL_SECTION section_;
};

// Holds a CCritSec for the lifetime of the object.
class CAutoLock {
  public:
    // The lock must not be null and must outlive this object.
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

  private:
    CCritSec* lock_;
};

// An event object; auto-reset unless constructed with manualReset.
class CAMEvent {
  public:
    explicit CAMEvent(BOOL manualReset = FALSE)
        : event_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~CAMEvent() {
        // The handle is null if CreateEventW failed.
        if (event_ != nullptr) CloseHandle(event_);
    }
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return event_; }
    void Set() { SetEvent(event_); }
    void Reset() { ResetEvent(event_); }
    BOOL Wait(DWORD timeout = INFINITE) {
        // A timeout and a failed wait both give FALSE. On an auto-reset event, a TRUE result
        // consumes the signal, also when it comes through Check.
        return WaitForSingleObject(event_, timeout) == WAIT_OBJECT_0;
    }
    BOOL Check() { return Wait(0); }

  private:
    HANDLE event_;
};
