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

// A consumer asleep on fewer samples than wake it is woken by any producer about to wait:
// for room in another queue of the consumer's (one upstream thread feeding two inputs) or
// for the queue to drain (end of stream). Without that wake the producer would wait for a
// consumer that waits for it.
TEST(QueueThreads, AProducerAboutToWaitWakesTheConsumerThatDecidedToSleep) {
    enum class Wait { RoomInAnotherQueue, Drain };
    for (Wait wait : {Wait::RoomInAnotherQueue, Wait::Drain}) {
        SCOPED_TRACE(static_cast<int>(wait));
        CAMEvent ready;  // auto reset, shared by the consumer's queues
        CAMEvent abort(TRUE);
        CQueueIUnknown<IMediaSample> served(10, abort);
        CQueueIUnknown<IMediaSample> other(2, abort);
        served.SetReadyEvent(ready);
        other.SetReadyEvent(ready);
        ASSERT_EQ(served.PopHeadOrNotifyNext(), nullptr);  // the consumer decides to sleep
        served.Push(MakeSample(4, 1, 2).release());        // not worth a wake by itself
        ASSERT_FALSE(ready.Check());
        std::atomic<bool> done{false};
        std::thread producer([&] {
            if (wait == Wait::Drain) {
                EXPECT_TRUE(served.WaitUntilEmpty());
            } else {
                for (int i = 0; i < 3; ++i)
                    EXPECT_GT(other.Push(MakeSample(4, i, i + 1).release()), 0);
            }
            done = true;
        });
        // The consumer's sleep: it ends only if the producer wakes it.
        ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
        EXPECT_FALSE(done.load());
        while (IMediaSample* sample = served.PopHead()) sample->Release();
        // Then it serves the other queue as the worker would, sleeping when it is empty.
        for (int popped = 0; popped < (wait == Wait::Drain ? 0 : 3);) {
            if (IMediaSample* sample = other.PopHeadOrNotifyNext()) {
                sample->Release();
                ++popped;
            } else {
                other.OpenRoom();
                (void)WaitForSingleObject(ready, INFINITE);
            }
        }
        producer.join();
        other.Flush();
    }
}

// While a producer waits for room in one of the consumer's queues, every push to the queue
// the consumer sleeps on wakes it: the samples it holds back there are what the waiting
// producer needs taken, however few they are.
TEST(QueueThreads, WhileAProducerWaitsEveryPushWakesTheConsumer) {
    CAMEvent ready;  // auto reset, shared by the consumer's queues
    CAMEvent abort(TRUE);
    std::atomic<LONG> waiting{0};
    CQueueIUnknown<IMediaSample> served(100, abort);
    CQueueIUnknown<IMediaSample> other(1, abort);
    served.SetReadyEvent(ready, &waiting);
    other.SetReadyEvent(ready, &waiting);
    ASSERT_EQ(other.Push(MakeSample(4, 0, 1).release()), 1);  // full
    std::thread producer([&] { EXPECT_GT(other.Push(MakeSample(4, 1, 2).release()), 0); });
    ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);  // it is about to wait
    while (waiting.load() == 0) std::this_thread::yield();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(served.PopHeadOrNotifyNext(), nullptr);  // the consumer sleeps on `served`
        served.Push(MakeSample(4, 10 + i, 11 + i).release());
        EXPECT_TRUE(ready.Check());  // one push, far below half the limit
        served.PopHead()->Release();
    }
    other.PopHead()->Release();  // lets the producer in
    producer.join();
    EXPECT_EQ(waiting.load(), 0);
    ASSERT_EQ(served.PopHeadOrNotifyNext(), nullptr);
    served.Push(MakeSample(4, 20, 21).release());
    EXPECT_FALSE(ready.Check());  // nobody waits: batched again
    served.Flush();
    other.Flush();
}
