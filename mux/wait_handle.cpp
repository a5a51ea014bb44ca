/*
 * Waits on its own event together with an optional abort event; waits and setters share lock_, so
 * neither handle is swapped during a wait, and concurrent waits take turns.
 */
#include "mux/wait_handle.h"

CWaitHandle::CWaitHandle(HANDLE abortEvent)
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), abortEvent_(abortEvent) {}

CWaitHandle::~CWaitHandle() {
    // A borrowed event is signalled too; the signal must come before DropEvent, which may close
    // the handle.
    SetEvent(event_);
    DropEvent();
}

void CWaitHandle::DropEvent() {
    if (ownsEvent_ && event_ != nullptr) CloseHandle(event_);
}

void CWaitHandle::SetWaitEvent(HANDLE event) {
    CAutoLock lock(&lock_);
    DropEvent();
    if (event != nullptr) {
        event_ = event;
        ownsEvent_ = false;
    } else {
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ownsEvent_ = true;
    }
}

void CWaitHandle::SetAbortEvent(HANDLE abortEvent) {
    CAutoLock lock(&lock_);
    abortEvent_ = abortEvent;
}

bool CWaitHandle::Wait(DWORD milliseconds) {
    CAutoLock lock(&lock_);
    if (abortEvent_ == nullptr) return WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
    const HANDLE events[2] = {event_, abortEvent_};
    const DWORD result = WaitForMultipleObjects(2, events, FALSE, milliseconds);
    return result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1;
}

bool CWaitHandle::WaitFor(HANDLE condition) {
    CAutoLock lock(&lock_);
    // The condition stands first because the lowest signalled index is returned: when it and an
    // abort are both signalled, the condition wins.
    const HANDLE events[3] = {condition, event_, abortEvent_};
    const DWORD count = abortEvent_ == nullptr ? 2 : 3;
    return WaitForMultipleObjects(count, events, FALSE, INFINITE) != WAIT_OBJECT_0;
}
