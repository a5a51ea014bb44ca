#include "demux/delivery_thread.h"

thread::thread() = default;

// The derived class stops a running body in its own destructor, while the body's members
// still exist; here only the handle of a thread that already ended is closed.
thread::~thread() {
    Stop();
}

DWORD thread::Entry(LPVOID self) {
    return static_cast<thread*>(self)->ThreadProc();
}

bool thread::Start() {
    stopEvent.Reset();
    threadHandle = CreateThread(nullptr, 0, &thread::Entry, this, 0, &threadId);
    return threadHandle != nullptr;
}

// Called on the delivery thread itself (a downstream filter seeking from inside Receive),
// the handle stays: the thread ends at its next check, and no second thread may start on
// the same track meanwhile.
void thread::Stop() {
    stopEvent.Set();
    if (threadHandle == nullptr || threadId == GetCurrentThreadId()) return;
    WaitForSingleObject(threadHandle, INFINITE);
    CloseHandle(threadHandle);
    threadHandle = nullptr;
    threadId = 0;
}
