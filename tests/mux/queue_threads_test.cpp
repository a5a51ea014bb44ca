#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mux/queue_iunknown.h"
#include "support/test_samples.h"

namespace {

struct Producer {
    CQueueIUnknown<IMediaSample>* queue;
    int count;
    std::atomic<int> pushed{0};
    std::atomic<int> refused{0};
};

DWORD Produce(LPVOID parameter) {
    auto* p = static_cast<Producer*>(parameter);
    for (int i = 0; i < p->count; ++i) {
        if (p->queue->Push(MakeSample(16, i + 1, i + 2).release()) > 0) {
            ++p->pushed;
        } else {
            ++p->refused;
        }
    }
    return 0;
}

}  // namespace

TEST(QueueThreads, ProducerHeldAtTheLimitKeepsOrderWhileTheConsumerDrains) {
    CAMEvent abort(TRUE);
    CQueueIUnknown<IMediaSample> queue(5, abort);
    Producer producer{&queue, 200};
    HANDLE thread = CreateThread(nullptr, 0, Produce, &producer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    REFERENCE_TIME expected = 1;
    while (expected <= 200) {
        EXPECT_LE(queue.Count(), 5);
        IMediaSample* sample = queue.PopHead();
        if (sample == nullptr) {
            Sleep(0);
            continue;
        }
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        sample->GetTime(&start, &stop);
        EXPECT_EQ(start, expected++);
        sample->Release();
    }
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(producer.pushed.load(), 200);
}

TEST(QueueThreads, AbortEventReleasesABlockedProducer) {
    CAMEvent abort(TRUE);
    CQueueIUnknown<IMediaSample> queue(2, abort);
    Producer producer{&queue, 10};
    HANDLE thread = CreateThread(nullptr, 0, Produce, &producer, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (queue.Count() < 2) Sleep(1);
    abort.Set();
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(producer.pushed.load(), 2);
    EXPECT_EQ(producer.refused.load(), 8);
}

// End of stream and the end of a flush wait for the worker to drain the queue.
TEST(QueueThreads, WaitUntilEmptyEndsWithTheLastPopOrTheAbortEvent) {
    struct Case {
        bool abort;  // the abort event ends the wait instead of the consumer
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abort);
        CAMEvent abort(TRUE);
        CQueueIUnknown<IMediaSample> queue(0, abort);
        EXPECT_TRUE(queue.WaitUntilEmpty());  // empty: at once
        for (int i = 0; i < 3; ++i) queue.Push(MakeSample(4, i + 1, i + 2).release());
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = queue.WaitUntilEmpty() ? 1 : 0; });
        if (c.abort) {
            abort.Set();
        } else {
            while (IMediaSample* sample = queue.PopHead()) sample->Release();
        }
        waiter.join();
        EXPECT_EQ(result.load(), c.abort ? 0 : 1);
        queue.Flush();
    }
}
