#include "crypto/write_behind.h"

#include <utility>

#include "crypto/stored_stream.h"

WriteBehind::~WriteBehind() {
    if (thread_ == nullptr) return;
    done_.Wait();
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

void WriteBehind::Start(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count) {
    if (!StartThread()) {
        // Without a thread of its own the write is as it was before this stage existed.
        const HRESULT hr = WriteStored(stream, offset, data, count);
        CAutoLock hold(&lock_);
        result_ = hr;
        return;
    }
    {
        CAutoLock hold(&lock_);
        job_.stream = ShareReference(stream);
        job_.offset = offset;
        job_.data = data;
        job_.count = count;
    }
    done_.Reset();
    work_.Set();
}

HRESULT WriteBehind::Wait() {
    done_.Wait();
    CAutoLock hold(&lock_);
    return std::exchange(result_, S_OK);
}

DWORD WINAPI WriteBehind::ThreadProc(LPVOID self) {
    static_cast<WriteBehind*>(self)->Run();
    return 0;
}

void WriteBehind::Run() {
    for (;;) {
        work_.Wait();
        Job job;
        {
            CAutoLock hold(&lock_);
            if (quit_) return;
            job = std::move(job_);
        }
        const HRESULT hr = job.stream != nullptr
                               ? WriteStored(job.stream.get(), job.offset, job.data, job.count)
                               : E_NOINTERFACE;
        job.stream.reset();  // before the owner may let the stream go
        {
            CAutoLock hold(&lock_);
            result_ = hr;
        }
        done_.Set();
    }
}
