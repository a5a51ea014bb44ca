// A few threads that fetch and decrypt the pieces of one large read side by side with the
// thread that asked for it. One video sample of a high-rate recording is megabytes; reading
// and decrypting it on one thread leaves the other processors idle while the delivery
// thread waits. Threads start on the first read that wants them and end with the object.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "baseclasses/wxutil.h"
#include "platform/hresult.h"

class SpanWorkers {
  public:
    using Piece = std::function<HRESULT(LONG index)>;

    // At most `threads` threads work on one read, the caller's included.
    explicit SpanWorkers(LONG threads = ProcessorThreads());
    ~SpanWorkers();
    SpanWorkers(const SpanWorkers&) = delete;
    SpanWorkers& operator=(const SpanWorkers&) = delete;

    // Threads that may work on one read, the caller's included.
    LONG Parallelism() const { return parallelism_; }
    // What the processors this process may run on make worth it: one per processor, at
    // most four.
    static LONG ProcessorThreads();

    // Calls piece(i) once for every i below count, on the workers and on the calling
    // thread, and returns when all have returned: the first failure, else S_FALSE when
    // some piece gave S_FALSE, else S_OK. Several threads may run reads at once.
    [[nodiscard]] HRESULT Run(LONG count, const Piece& piece);

  private:
    struct Batch {
        const Piece* piece;
        LONG remaining;
        HRESULT result;
        CAMEvent done;
    };
    struct Task {
        Batch* batch;
        LONG index;
    };

    void StartThreads();
    // Takes the next queued task; false when none is left.
    bool Take(Task* task);
    void Execute(const Task& task);
    static DWORD WINAPI ThreadProc(LPVOID self);

    const LONG parallelism_;
    CCritSec lock_;
    CAMEvent work_{TRUE};  // set while tasks are queued or the threads must end
    std::deque<Task> queue_;
    std::vector<HANDLE> threads_;
    bool started_ = false;
    bool quit_ = false;
};
