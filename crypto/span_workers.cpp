#include "crypto/span_workers.h"

#include <algorithm>

#include "platform/sysinfo.h"

namespace {

// Beyond this the file reads and the cipher compete for memory bandwidth, not processors.
constexpr LONG kMostThreads = 4;

// The workers whose thread this is, on a worker thread.
thread_local const SpanWorkers* tWorkersOfThread = nullptr;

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
    const bool inline_ = tWorkersOfThread == this;
    {
        CAutoLock hold(&lock_);
        if (!started_) StartThreads();
        if (!threads_.empty() && !inline_) {
            // A thread waits for these, so they go before the reads posted ahead.
            for (LONG i = count - 1; i >= 1; --i) queue_.push_front({&batch, i});
            if (count > 1) work_.Set();
        }
    }
    Execute({&batch, 0});
    // The caller works on whatever of its own is queued rather than wait for busy workers;
    // then the pieces still running elsewhere are awaited. Without threads every piece
    // runs here.
    if (threads_.empty() || inline_) {
        for (LONG i = 1; i < count; ++i) Execute({&batch, i});
    }
    Task task{};
    while (Take(&task, &batch)) Execute(task);
    batch.done.Wait();
    // The worker that finished the last piece set the event under the lock: once the lock
    // is free it has left the batch alone, which may now go.
    CAutoLock hold(&lock_);
    return batch.result;
}

void SpanWorkers::Post(Job& job, Piece work) {
    job.work_ = std::move(work);
    job.posted_ = true;
    CAutoLock hold(&lock_);
    job.batch_.piece = &job.work_;
    job.batch_.remaining = 1;
    job.batch_.result = S_OK;
    if (!started_) StartThreads();
    if (threads_.empty()) return;  // Finish runs it
    queue_.push_back({&job.batch_, 0});
    work_.Set();
}

HRESULT SpanWorkers::Finish(Job& job) {
    if (!job.posted_) return E_UNEXPECTED;
    job.posted_ = false;
    if (threads_.empty() || Unqueue(&job.batch_)) return job.work_(0);
    job.batch_.done.Wait();
    CAutoLock hold(&lock_);  // see Run
    return job.batch_.result;
}

void SpanWorkers::Withdraw(Job& job) {
    if (!job.posted_) return;
    job.posted_ = false;
    if (threads_.empty() || Unqueue(&job.batch_)) return;
    job.batch_.done.Wait();
    CAutoLock hold(&lock_);  // see Run
}

bool SpanWorkers::RunIfQueued(Job& job, HRESULT* result) {
    if (!job.posted_ || threads_.empty() || !Unqueue(&job.batch_)) return false;
    job.posted_ = false;
    *result = job.work_(0);
    return true;
}

bool SpanWorkers::Ran(Job& job) {
    CAutoLock hold(&lock_);
    return job.posted_ && job.batch_.remaining == 0;
}

bool SpanWorkers::Take(Task* task, const Batch* only) {
    CAutoLock hold(&lock_);
    auto it = queue_.begin();
    if (only != nullptr) {
        it = std::find_if(queue_.begin(), queue_.end(),
                          [only](const Task& t) { return t.batch == only; });
    }
    if (it == queue_.end()) return false;
    *task = *it;
    queue_.erase(it);
    if (!queue_.empty()) work_.Set();
    return true;
}

bool SpanWorkers::Unqueue(const Batch* batch) {
    Task task{};
    return Take(&task, batch);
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
    tWorkersOfThread = &workers;
    for (;;) {
        WaitForSingleObject(workers.work_, INFINITE);
        {
            CAutoLock hold(&workers.lock_);
            if (workers.quit_) {
                workers.work_.Set();  // for the next worker
                return 0;
            }
        }
        Task task{};
        if (workers.Take(&task, nullptr)) workers.Execute(task);
    }
}
