// A few threads that fetch and decrypt the pieces of one large read side by side with the
// thread that asked for it, and the reads that a delivery thread posts ahead of the one it
// is on. One video sample of a high-rate recording is megabytes; reading and decrypting
// it on one thread leaves the other processors idle while the delivery thread waits.
// Threads start on the first read that wants them and end with the object.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "baseclasses/wxutil.h"
#include "platform/hresult.h"

class SpanWorkers {
  public:
    using Piece = std::function<HRESULT(LONG index)>;

  private:
    struct Batch {
        const Piece* piece;
        LONG remaining;
        HRESULT result;
        CAMEvent done;
    };

  public:
    // One read posted to run on a worker while the thread that posted it goes on. Its
    // owner keeps it, and what the read writes into, until Finish or Withdraw returns.
    class Job {
      public:
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

      private:
        friend class SpanWorkers;
        Piece work_;
        Batch batch_{nullptr, 0, S_OK, CAMEvent(FALSE)};
        bool posted_ = false;  // between Post and Finish or Withdraw; the owner's alone
    };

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
    // some piece gave S_FALSE, else S_OK. Several threads may run reads at once. On a
    // worker (a posted job that reads) every piece runs on that worker: the job is already
    // one of several running side by side.
    [[nodiscard]] HRESULT Run(LONG count, const Piece& piece);

    // Queues work(0) for the next free worker, behind the pieces of reads that threads
    // wait for. A job is posted once until it is finished or withdrawn.
    void Post(Job& job, Piece work);
    // The job's result: it runs here if no worker has taken it yet, else this waits for
    // the worker that has.
    [[nodiscard]] HRESULT Finish(Job& job);
    // Drops the job if no worker has taken it yet, else waits until the worker is done
    // with it; afterwards the job and what it reads into may go.
    void Withdraw(Job& job);
    // Runs the job here when it waits in the queue, which finishes it with *result; false
    // (and nothing done) when a worker has taken it, or when there are no workers (Finish
    // runs it then). For a thread that would otherwise wait for a worker busy with an
    // earlier job.
    [[nodiscard]] bool RunIfQueued(Job& job, HRESULT* result);
    // True once a worker has run the job (Finish then returns at once).
    [[nodiscard]] bool Ran(Job& job);

  private:
    struct Task {
        Batch* batch;
        LONG index;
    };

    void StartThreads();
    // Takes the next queued task (of `only`, unless null); false when none is left.
    bool Take(Task* task, const Batch* only);
    // Removes a posted job's task from the queue; false when a worker has taken it.
    bool Unqueue(const Batch* batch);
    void Execute(const Task& task);
    static DWORD WINAPI ThreadProc(LPVOID self);

    const LONG parallelism_;
    CCritSec lock_;
    // Wakes one idle worker per signal: a worker that takes a task and leaves more queued
    // signals again, as does one that sees the threads must end. A signal for all of them
    // woke three workers for each read posted ahead, two of which found nothing to do.
    CAMEvent work_{FALSE};
    std::deque<Task> queue_;
    std::vector<HANDLE> threads_;
    bool started_ = false;
    bool quit_ = false;
};
