#include <gtest/gtest.h>

#include "mux/queue_iunknown.h"
#include "support/test_samples.h"

namespace {

// A sample that reports the references it holds.
ULONG References(IMediaSample* sample) {
    sample->AddRef();
    return sample->Release();
}

// Pushes a sample covering start..stop under the span limit; the count it returns.
LONG PushTimed(CQueueIUnknown<IMediaSample>& queue, REFERENCE_TIME start, REFERENCE_TIME stop) {
    return queue.Push(MakeSample(1, start, stop).release(), start, stop);
}

// A queue whose pushes give up at once where they would wait (its abort event is
// signalled), which shows whether its room is open.
struct ImpatientQueue {
    explicit ImpatientQueue(LONG limit) : queue(limit, abort) { abort.Set(); }
    // Pushes an untimed sample that holds `bytes`: the new count, or 0 where it would wait.
    LONG Push(LONG bytes = 0) { return queue.Push(MakeSample(1, 1, 2).release(), bytes); }
    void Pop() { queue.PopHead()->Release(); }

    CAMEvent abort{TRUE};
    CQueueIUnknown<IMediaSample> queue;
};

}  // namespace

TEST(QueueIUnknown, FirstInFirstOutAndFlushReleasesWhatIsQueued) {
    CQueueIUnknown<IMediaSample> queue(0);
    SamplePtr kept = MakeSample(1, 1, 2);
    kept->AddRef();  // the queue's reference
    EXPECT_EQ(queue.Push(kept.get()), 1);
    IMediaSample* loose = MakeSample(1, 3, 4).release();  // held by the queue only
    EXPECT_EQ(queue.Push(loose), 2);
    EXPECT_EQ(queue.Count(), 2);

    IMediaSample* head = queue.PopHead();
    EXPECT_EQ(head, kept.get());
    head->Release();
    EXPECT_EQ(References(kept.get()), 1u);

    kept->AddRef();
    queue.Push(kept.get());
    queue.Flush();  // releases both; the loose one is destroyed (ASan checks)
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(References(kept.get()), 1u);
    EXPECT_EQ(queue.PopHead(), nullptr);
}

TEST(QueueIUnknown, FullQueueGivesUpOnTheAbortEventAndReleasesTheElement) {
    CAMEvent abort(TRUE);
    CQueueIUnknown<IMediaSample> queue(1, abort);
    SamplePtr first = MakeSample(1, 1, 2);
    first->AddRef();
    ASSERT_EQ(queue.Push(first.get()), 1);

    abort.Set();
    SamplePtr second = MakeSample(1, 3, 4);
    second->AddRef();  // handed to the queue, which drops it instead of queueing
    EXPECT_EQ(queue.Push(second.get()), 0);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(References(second.get()), 1u);
}

TEST(QueueIUnknown, LimitOfZeroOrLessNeverWaits) {
    for (LONG limit : {0, -1}) {
        CQueueIUnknown<IMediaSample> queue(limit);  // no abort event: a wait would hang
        for (int i = 0; i < 50; ++i) queue.Push(MakeSample(1, 1, 2).release());
        EXPECT_EQ(queue.Count(), 50);
    }
}

TEST(WaitHandle, WaitsForTheOwnOrTheAbortEvent) {
    CAMEvent abort(TRUE);
    CAMEvent own(TRUE);
    CWaitHandle handle(abort);
    EXPECT_FALSE(handle.Wait(1));
    handle.SetWaitEvent(own);
    own.Set();
    EXPECT_TRUE(handle.Wait(1));
    own.Reset();
    abort.Set();
    EXPECT_TRUE(handle.Wait(1));
    handle.SetWaitEvent(nullptr);  // back to an owned event, not signalled
    handle.SetAbortEvent(nullptr);
    EXPECT_FALSE(handle.Wait(1));
}

// The consumer sleeps on the ready event after finding the queue empty: only the push that
// follows such a look signals it, so a busy queue costs no wake-ups.
TEST(QueueIUnknown, ReadyEventFollowsAnEmptyLookOnly) {
    CAMEvent ready;  // auto reset
    CQueueIUnknown<IMediaSample> queue(0);
    queue.SetReadyEvent(ready);
    queue.Push(MakeSample(1, 1, 2).release());
    EXPECT_FALSE(ready.Check());  // nobody looked

    IMediaSample* head = queue.PopHeadOrNotifyNext();
    ASSERT_NE(head, nullptr);
    head->Release();
    EXPECT_EQ(queue.PopHeadOrNotifyNext(), nullptr);
    queue.Push(MakeSample(1, 3, 4).release());
    EXPECT_TRUE(ready.Check());
    queue.Push(MakeSample(1, 5, 6).release());
    EXPECT_FALSE(ready.Check());  // once per empty look
    queue.Flush();
}

// A consumer that found the queue empty sleeps until there is work worth waking for: half
// the limit queued (16 at most, so that a live stream is not held back for long), or the push that
// fills the queue (its producer is about to wait).
TEST(QueueIUnknown, ASleepingConsumerIsWokenForHalfTheLimitOrAFullQueue) {
    struct Case {
        LONG limit;
        LONG pushesBeforeWake;  // pushes that leave the consumer asleep
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {10, 4}, {21, 9}, {200, 15}};  // 16 at most
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        CAMEvent ready;  // auto reset
        CQueueIUnknown<IMediaSample> queue(c.limit);
        queue.SetReadyEvent(ready);
        ASSERT_EQ(queue.PopHeadOrNotifyNext(), nullptr);
        for (LONG i = 0; i < c.pushesBeforeWake; ++i) {
            queue.Push(MakeSample(1, i, i + 1).release());
            EXPECT_FALSE(ready.Check()) << "push " << i + 1;
        }
        queue.Push(MakeSample(1, 100, 101).release());
        EXPECT_TRUE(ready.Check());
        queue.Flush();
    }
}

// What the consumer took in one go still counts until it is popped: a queue whose batch
// holds samples is not empty, so the span bounds what a push adds behind them.
TEST(QueueIUnknown, TheConsumersBatchCountsForTheSpanAndTheEmptyWait) {
    ImpatientQueue impatient(0);
    CQueueIUnknown<IMediaSample>& queue = impatient.queue;
    queue.SetSpanLimit(100);
    ASSERT_EQ(PushTimed(queue, 0, 50), 1);
    ASSERT_EQ(PushTimed(queue, 50, 100), 2);
    IMediaSample* head = queue.PopHead();  // takes both, hands out the first
    ASSERT_NE(head, nullptr);
    head->Release();
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(PushTimed(queue, 100, 200), 0);  // 200 past the first start: waits
    EXPECT_FALSE(queue.WaitUntilEmpty());      // the batch's sample is still queued
    head = queue.PopHead();
    ASSERT_NE(head, nullptr);
    head->Release();
    EXPECT_TRUE(queue.WaitUntilEmpty());
    EXPECT_EQ(PushTimed(queue, 100, 200), 1);  // empty: anything goes
}

// A queue that filled up takes pushes again only at half its limit, or when the consumer
// opens it before sleeping; a push that would wait gives up here at once (the abort event
// is signalled), which shows whether the room is open.
TEST(QueueIUnknown, RoomReturnsAtHalfTheLimitOrWhenTheConsumerOpensIt) {
    ImpatientQueue q(6);
    for (LONG n = 1; n <= 6; ++n) ASSERT_EQ(q.Push(), n);  // open until full
    EXPECT_EQ(q.Push(), 0);

    q.Pop();
    q.Pop();
    EXPECT_EQ(q.queue.Count(), 4);
    EXPECT_EQ(q.Push(), 0);  // above half: still closed
    q.Pop();
    EXPECT_EQ(q.Push(), 4);  // drained to half: open again...
    EXPECT_EQ(q.Push(), 5);  // ...until full
    EXPECT_EQ(q.Push(), 6);
    EXPECT_EQ(q.Push(), 0);

    q.Pop();
    q.queue.OpenRoom();  // the consumer is about to sleep
    EXPECT_EQ(q.Push(), 6);
    q.queue.OpenRoom();  // full: stays closed
    EXPECT_EQ(q.Push(), 0);
    q.queue.Flush();
    EXPECT_EQ(q.Push(), 1);
}

// Bounded in bytes as well: the queue is full once its elements hold the byte limit, takes
// any element while empty, and opens again once drained to half the bytes; what the
// consumer took in one go counts until it is popped.
TEST(QueueIUnknown, ByteLimitHoldsLargeElementsBackAndAnEmptyQueueTakesAnyOne) {
    ImpatientQueue q(100);
    q.queue.SetByteLimit(100);
    EXPECT_EQ(q.Push(40), 1);
    EXPECT_EQ(q.Push(40), 2);
    EXPECT_EQ(q.Push(40), 3);  // 120: over the limit, and now full
    EXPECT_EQ(q.Push(1), 0);
    q.Pop();                  // 80 left, in the consumer's batch
    EXPECT_EQ(q.Push(1), 0);  // above half the bytes: still closed
    q.Pop();
    EXPECT_EQ(q.Push(10), 2);  // 40 + 10
    q.Pop();
    q.Pop();
    EXPECT_EQ(q.queue.Count(), 0);
    EXPECT_EQ(q.Push(1000), 1);  // empty: however large
    EXPECT_EQ(q.Push(1), 0);
    q.queue.Flush();
}

// Bounded in media time as well: a timed push waits while it would end more than the span
// past the floor the consumer set (or the first start, before it set one), unless the
// queue is empty; once closed, the room returns when the floor comes within half the span.
TEST(QueueIUnknown, SpanLimitCountsFromTheFloorTheConsumerSets) {
    ImpatientQueue impatient(100);
    CQueueIUnknown<IMediaSample>& queue = impatient.queue;
    queue.SetSpanLimit(100);
    const auto give = [&queue] {
        IMediaSample* head = queue.PopHead();
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        head->GetTime(&start, &stop);
        head->Release();
        queue.SetFloor(stop);
    };
    for (LONG n = 1; n <= 5; ++n)
        ASSERT_EQ(PushTimed(queue, 1000 + 20 * (n - 1), 1000 + 20 * n), n);
    EXPECT_EQ(PushTimed(queue, 1100, 1120), 0);  // 120 past the first start

    give();                                      // 1020: a moved floor lets it in at once
    EXPECT_EQ(PushTimed(queue, 1100, 1120), 5);  // up to the span exactly
    EXPECT_EQ(PushTimed(queue, 1120, 1140), 0);

    // An empty queue takes whatever comes (the consumer may be waiting for it), unless the
    // span is held strictly.
    for (int i = 0; i < 5; ++i) give();  // 1120
    queue.SetStrictSpan(true);
    EXPECT_EQ(PushTimed(queue, 1120, 5000), 0);
    queue.SetStrictSpan(false);
    EXPECT_EQ(PushTimed(queue, 1120, 5000), 1);

    // After a flush the span counts from the first start again.
    queue.Flush();
    EXPECT_EQ(PushTimed(queue, 0, 60), 1);
    EXPECT_EQ(PushTimed(queue, 60, 100), 2);
    EXPECT_EQ(PushTimed(queue, 100, 101), 0);

    queue.SetSpanLimit(0);  // none: the count alone
    EXPECT_EQ(PushTimed(queue, 100, 101), 3);
}
