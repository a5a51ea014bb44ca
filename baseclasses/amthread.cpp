/*
 * Hands DWORD requests to a worker thread and brings its answers back through two events.
 * CallWorker stores the parameter before it signals, and Reply stores the result before it wakes
 * the caller. CallWorker holds m_AccessLock throughout, so its requests never overlap.
 */
#include "baseclasses/amthread.h"

CAMThread::CAMThread(HRESULT*) : m_hThread(nullptr), m_dwParam(0), m_dwReturnVal(0) {}

CAMThread::~CAMThread() {
    Close();
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) {
    return static_cast<CAMThread*>(pv)->ThreadProc();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists()) return FALSE;
    DWORD threadId = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &threadId);
    return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

// Takes no m_AccessLock and sends no request, so the worker must return by itself or have been
// told to beforehand; otherwise the wait never ends.
void CAMThread::Close() {
    HANDLE thread = m_hThread;
    m_hThread = nullptr;
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) return FALSE;
    if (pParam != nullptr) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    m_dwReturnVal = dw;
    // Cleared before the caller wakes, so the worker cannot see the answered request again.
    m_EventSend.Reset();
    m_EventComplete.Set();
}
