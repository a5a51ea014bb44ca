#include "crypto/write_behind.h"

#include <utility>

#include "crypto/stored_stream.h"

WriteBehind::~WriteBehind() {
    if (thread_ == nullptr) return;
    (void)Wait();
    {
        CAutoLock hold(&lock_);
        quit_ = true;
    }
    work_.Set();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

bool WriteBehind::StartThread() {
    if (!threadTried_) {
        threadTried_ = true;
        thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    }
    return thread_ != nullptr;
}

size_t WriteBehind::Start(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count) {
    if (!StartThread()) {
        // Without a thread of its own the write is as it was before this stage existed.
        const HRESULT hr = WriteStored(stream, offset, data, count);
        CAutoLock hold(&lock_);
        if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
        ++finished_;
        return ++started_;
    }
    size_t number = 0;
    {
        CAutoLock hold(&lock_);
        Job job;
        job.stream = ShareReference(stream);
        job.offset = offset;
        job.data = data;
        job.count = count;
        jobs_.push_back(std::move(job));
        number = ++started_;
        work_.Set();
    }
    return number;
}

template <class Done>
HRESULT WriteBehind::WaitUntil(Done done) {
    for (;;) {
        {
            CAutoLock hold(&lock_);
            if (done()) return std::exchange(failure_, S_OK);
            // Reset while the count is known to be short: the job that ends the wait sets
            // it again after counting itself.
            progress_.Reset();
        }
        progress_.Wait();
    }
}

HRESULT WriteBehind::WaitUntilPending(size_t pending) {
    return WaitUntil([&] { return started_ - finished_ <= pending; });
}

HRESULT WriteBehind::WaitFor(size_t write) {
    return WaitUntil([&] { return finished_ >= write; });
}

DWORD WINAPI WriteBehind::ThreadProc(LPVOID self) {
    static_cast<WriteBehind*>(self)->Run();
    return 0;
}

void WriteBehind::Run() {
    for (;;) {
        // The front job stays queued, so that it counts as pending until it is done; the
        // owner only adds at the back, which leaves it where it is.
        const Job* job = nullptr;
        {
            CAutoLock hold(&lock_);
            if (quit_) return;
            if (jobs_.empty()) {
                work_.Reset();
            } else {
                job = &jobs_.front();
            }
        }
        if (job == nullptr) {
            work_.Wait();
            continue;
        }
        const HRESULT hr = job->stream != nullptr
                               ? WriteStored(job->stream.get(), job->offset, job->data, job->count)
                               : E_NOINTERFACE;
        {
            CAutoLock hold(&lock_);
            jobs_.pop_front();  // its reference goes before the owner may let the stream go
            ++finished_;
            if (FAILED(hr) && SUCCEEDED(failure_)) failure_ = hr;
        }
        progress_.Set();
    }
}
