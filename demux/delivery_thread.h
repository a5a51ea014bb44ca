// The delivery thread of one demultiplexer output pin: its handle, its id and the
// manual-reset event that asks it to end.
#pragma once

#include "baseclasses/wxutil.h"

class thread {
  public:
    thread();
    virtual ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // The thread body, run once per start.
    virtual DWORD ThreadProc() { return 0; }

    // Resets the stop event and starts the body on a new thread; false when none could be
    // created. Callers serialise Start and Stop (the owning filter's lock).
    [[nodiscard]] bool Start();
    // Sets the stop event; unless called on the thread itself, waits for it to end and
    // closes it.
    void Stop();
    bool Exists() const { return threadHandle != nullptr; }

  protected:
    // The body polls this before each sample.
    bool StopRequested() { return stopEvent.Check() != FALSE; }

  private:
    static DWORD Entry(LPVOID self);

    HANDLE threadHandle = nullptr;
    DWORD threadId = 0;
    CAMEvent stopEvent{TRUE};
};
