// An event that gives up a wait: a wait ends early when the own or the abort event is
// signalled, whether it waits for a time or for a condition event of the caller's.
#pragma once

#include "baseclasses/wxutil.h"

class CWaitHandle {
  public:
    // Creates the own event (manual reset, not signalled); abortEvent is not owned.
    explicit CWaitHandle(HANDLE abortEvent = nullptr);
    CWaitHandle(const CWaitHandle&) = delete;
    CWaitHandle& operator=(const CWaitHandle&) = delete;

    // Replaces the own event by `event` (not owned), or by a new owned manual-reset event.
    virtual void SetWaitEvent(HANDLE event);
    // True when the own event or the abort event is signalled within `milliseconds`.
    virtual bool Wait(DWORD milliseconds);
    // Waits without a time limit until `condition`, the own or the abort event is
    // signalled; true when the wait was given up (own or abort event), false for the
    // condition. A waiting thread holds the handle's lock, so the setters wait for it.
    bool WaitFor(HANDLE condition);
    // Signals the own event, so that nobody waits on a dead object, then closes it if owned.
    virtual ~CWaitHandle();

    void SetAbortEvent(HANDLE abortEvent);

  private:
    void DropEvent();

    HANDLE event_;
    bool ownsEvent_ = true;
    HANDLE abortEvent_;
    CCritSec lock_;
};
