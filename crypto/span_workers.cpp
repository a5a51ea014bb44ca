#include "crypto/span_workers.h"

#include "platform/sysinfo.h"

namespace {

// Beyond this the file reads and the cipher compete for memory bandwidth, not processors.
constexpr LONG kMostThreads = 4;

}  // namespace

LONG SpanWorkers::ProcessorThreads() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const auto processors = static_cast<LONG>(info.dwNumberOfProcessors);
    return processors < 1 ? 1 : (processors > kMostThreads ? kMostThreads : processors);
}

SpanWorkers::SpanWorkers(LONG threads) : parallelism_(threads < 1 ? 1 : threads) {}

SpanWorkers::~SpanWorkers() {
    {
        CAutoLock hold(&lock_);
        quit_ = true;
        work_.Set();
    }
    for (HANDLE thread : threads_) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

void SpanWorkers::StartThreads() {
    started_ = true;
    for (LONG i = 1; i < parallelism_; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
        if (thread == nullptr) break;  // fewer helpers; the caller still does every piece
        threads_.push_back(thread);
    }
}

HRESULT SpanWorkers::Run(LONG count, const Piece& piece) {
    if (count <= 0) return S_OK;
    Batch batch{&piece, count, S_OK, CAMEvent(FALSE)};
    {
        CAutoLock hold(&lock_);
        if (!started_) StartThreads();
        if (!threads_.empty()) {
            for (LONG i = 1; i < count; ++i) queue_.push_back({&batch, i});
            if (count > 1) work_.Set();
        }
    }
    Execute({&batch, 0});
    // The caller works on whatever is queued rather than wait for busy workers; then the
    // pieces still running elsewhere are awaited. Without threads every piece runs here.
    if (threads_.empty()) {
        for (LONG i = 1; i < count; ++i) Execute({&batch, i});
    }
    Task task{};
    while (Take(&task)) Execute(task);
    batch.done.Wait();
    // The worker that finished the last piece set the event under the lock: once the lock
    // is free it has left the batch alone, which may now go.
    CAutoLock hold(&lock_);
    return batch.result;
}

bool SpanWorkers::Take(Task* task) {
    CAutoLock hold(&lock_);
    if (queue_.empty()) return false;
    *task = queue_.front();
    queue_.pop_front();
    if (queue_.empty() && !quit_) work_.Reset();
    return true;
}

void SpanWorkers::Execute(const Task& task) {
    const HRESULT hr = (*task.batch->piece)(task.index);
    CAutoLock hold(&lock_);
    Batch& batch = *task.batch;
    if (FAILED(hr) && SUCCEEDED(batch.result)) {
        batch.result = hr;
    } else if (hr == S_FALSE && batch.result == S_OK) {
        batch.result = S_FALSE;
    }
    if (--batch.remaining == 0) batch.done.Set();
}

DWORD WINAPI SpanWorkers::ThreadProc(LPVOID self) {
    auto& workers = *static_cast<SpanWorkers*>(self);
    for (;;) {
        WaitForSingleObject(workers.work_, INFINITE);
        {
            CAutoLock hold(&workers.lock_);
            if (workers.quit_) return 0;
        }
        Task task{};
        if (workers.Take(&task)) workers.Execute(task);
    }
}
