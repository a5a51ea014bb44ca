// CAMThread: a worker thread with a one-slot request channel. The owner posts a request with
// CallWorker and blocks until the worker answers it with Reply; the worker waits in GetRequest
// or polls with CheckRequest. A derived class supplies the thread body and must Close the
// thread before its own destruction ends.
#pragma once

#include "baseclasses/wxutil.h"
#include "platform/hresult.h"

class CAMThread {
  public:
    explicit CAMThread(HRESULT* phr = nullptr);
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Serialises CallWorker and Create; a derived class may use m_WorkerLock for its own state.
    CCritSec m_AccessLock;
    CCritSec m_WorkerLock;

    static DWORD WINAPI InitialThreadProc(LPVOID pv);

    // Starts ThreadProc on a new thread; FALSE if a thread exists or cannot be created.
    BOOL Create();
    // Posts dwParam and waits for the worker's Reply, whose value it returns; E_FAIL (as a
    // DWORD) without a thread.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end and closes its handle.
    void Close();
    BOOL ThreadExists() const { return m_hThread != nullptr; }

    // Worker side: wait for a request; test for one without waiting; answer the current one.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    DWORD GetRequestParam() const { return m_dwParam; }
    // Signalled while a request waits for its reply.
    HANDLE GetRequestHandle() const { return m_EventSend; }

    virtual DWORD ThreadProc() = 0;

  protected:
    HANDLE m_hThread;

  private:
    // Manual reset: a request stays visible to CheckRequest until Reply.
    CAMEvent m_EventSend{TRUE};
    CAMEvent m_EventComplete;
    DWORD m_dwParam;
    DWORD m_dwReturnVal;
};
