#include <gtest/gtest.h>

#include <atomic>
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
