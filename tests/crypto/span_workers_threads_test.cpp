#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/span_workers.h"

// Every piece runs exactly once, and the outcome is the worst of the pieces' results.
TEST(SpanWorkers, RunsEveryPieceOnceAndReportsTheWorstResult) {
    SpanWorkers workers;
    const struct {
        const char* name;
        LONG count;
        LONG odd;  // the piece that gives `result`; the others give S_OK
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {"all succeed", 7, -1, S_OK, S_OK},
        {"one piece alone", 1, 0, E_FAIL, E_FAIL},
        {"a short piece", 5, 4, S_FALSE, S_FALSE},
        {"a failing piece", 9, 3, E_OUTOFMEMORY, E_OUTOFMEMORY},
        {"nothing to do", 0, -1, S_OK, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
        const HRESULT hr = workers.Run(c.count, [&](LONG index) {
            ++runs[static_cast<size_t>(index)];
            return index == c.odd ? c.result : S_OK;
        });
        EXPECT_EQ(hr, c.expected);
        for (const auto& n : runs) EXPECT_EQ(n.load(), 1);
    }
    // A failure wins over a short piece whichever finishes first.
    EXPECT_EQ(workers.Run(4, [](LONG index) { return index % 2 == 0 ? S_FALSE : E_FAIL; }), E_FAIL);
}

// Reads from several threads share the workers; none waits for ever on another's pieces.
TEST(SpanWorkers, ConcurrentRunsAllComplete) {
    auto workers = std::make_unique<SpanWorkers>();
    std::atomic<long> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::vector<int> done(8, 0);
                ASSERT_EQ(workers->Run(8,
                                       [&](LONG index) {
                                           done[static_cast<size_t>(index)] = 1;
                                           ++total;
                                           return S_OK;
                                       }),
                          S_OK);
                // Each caller sees its pieces' writes once Run returns.
                for (int d : done) ASSERT_EQ(d, 1);
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(total.load(), 6 * 200 * 8);
    workers.reset();  // ends the threads while they wait for work
}

// A posted job runs once: on a worker, or on the thread that finishes it when no worker has
// taken it yet; a job withdrawn before a worker took it never runs. The one worker here is
// held inside a first job, so the others stay queued until the test acts on them.
TEST(SpanWorkers, PostedJobsRunOnceOrNotAtAllWhenWithdrawnInTime) {
    SpanWorkers workers(2);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    SpanWorkers::Job gate;
    workers.Post(gate, [&](LONG) {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
        return S_FALSE;
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return entered; });
    }
    std::atomic<int> queuedRuns{0};
    std::thread::id ranOn;
    SpanWorkers::Job dropped;
    SpanWorkers::Job finished;
    SpanWorkers::Job taken;
    workers.Post(dropped, [&](LONG) {
        ++queuedRuns;
        return S_OK;
    });
    workers.Post(finished, [&](LONG) {
        ++queuedRuns;
        ranOn = std::this_thread::get_id();
        return E_ACCESSDENIED;
    });
    workers.Post(taken, [&](LONG) {
        ++queuedRuns;
        return S_FALSE;
    });
    workers.Withdraw(dropped);
    EXPECT_EQ(workers.Finish(finished), E_ACCESSDENIED);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    HRESULT result = E_FAIL;
    EXPECT_FALSE(workers.RunIfQueued(gate, &result));  // the worker has it
    EXPECT_FALSE(workers.Ran(gate));
    ASSERT_TRUE(workers.RunIfQueued(taken, &result));
    EXPECT_EQ(result, S_FALSE);
    EXPECT_FALSE(workers.RunIfQueued(taken, &result));  // finished already
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
    EXPECT_EQ(workers.Finish(gate), S_FALSE);
    EXPECT_EQ(queuedRuns.load(), 2);
}

// Jobs that split reads of their own (a large range read ahead) run those pieces on their
// worker, so workers never wait for one another; a job posted again after Finish runs again.
TEST(SpanWorkers, JobsThatRunReadsOfTheirOwnAllComplete) {
    SpanWorkers workers(4);
    std::vector<SpanWorkers::Job> jobs(12);
    std::atomic<int> pieces{0};
    for (int round = 0; round < 20; ++round) {
        for (SpanWorkers::Job& job : jobs) {
            workers.Post(job, [&](LONG) {
                return workers.Run(4, [&](LONG) {
                    ++pieces;
                    return S_OK;
                });
            });
        }
        for (SpanWorkers::Job& job : jobs) ASSERT_EQ(workers.Finish(job), S_OK);
    }
    EXPECT_EQ(pieces.load(), 20 * 12 * 4);
}
