// A first-in-first-out list with an optional limit. A push onto a full queue blocks until
// there is room, and gives up when the wait handle is signalled; nothing waits in slices.
// Room comes back in one go: a queue that filled up takes pushes again once it has drained
// to half its limit (or when the consumer opens it before it sleeps), so that a producer
// faster than its consumer wakes once per half queue, not once per sample.
// A queue may also be bounded in media time: an element stamped with a stop further than
// the span past what the consumer has taken care of (`Given`) waits, unless the queue is
// empty, so that what is queued stays a known part of the stream however small its samples.
#pragma once

#include <deque>

#include "mux/wait_handle.h"

class CQueueBase : public CWaitHandle {
  public:
    // limit 0 or less: unbounded.
    explicit CQueueBase(LONG limit, HANDLE abortEvent = nullptr);
    // Releases what is still queued.
    ~CQueueBase() override;

    // Queues the element, taking over the caller's hold on it, and returns the new count.
    // When the wait is given up the element is released instead and 0 returned.
    LONG Push(void* element);
    // As Push, for an element that covers start..stop (100 ns) under the span limit.
    LONG Push(void* element, REFERENCE_TIME start, REFERENCE_TIME stop);
    // The consumer is done with an element that stopped at `stop`: elements up to the span
    // past it fit.
    void Given(REFERENCE_TIME stop);
    // The first element, or null; the caller takes over its hold.
    void* PopHead();
    // As PopHead; when the queue is empty, the next Push signals the ready event, so that
    // a consumer can sleep until this queue has something for it.
    void* PopHeadOrNotifyNext();
    // Lets pushes in while the queue is not full, as if it had drained to half: a consumer
    // that is about to sleep calls it, so that no producer waits for room it could use while
    // the consumer waits for something that producer's thread may be about to deliver.
    void OpenRoom();
    // Blocks until the queue is empty; false when the wait was given up first.
    bool WaitUntilEmpty();
    // Releases every queued element.
    void Flush();
    LONG Count();
    void SetLimit(LONG limit);
    // 0 or less: no limit in media time. Until something is given, the span counts from the
    // first start pushed; Flush forgets both.
    void SetSpanLimit(REFERENCE_TIME span);
    // The (not owned) event PopHeadOrNotifyNext asks to be signalled; null: none.
    void SetReadyEvent(HANDLE ready);

  protected:
    // What the queue's hold on an element means; the base holds nothing.
    virtual void ReleaseElement(void* element);

  private:
    LONG PushTimed(void* element, const REFERENCE_TIME* start, const REFERENCE_TIME* stop);
    void* TakeHead(bool notifyNextWhenEmpty);
    // Whether an element that stops at `stop` is within the span limit; lock held.
    bool WithinSpan(REFERENCE_TIME stop, REFERENCE_TIME span) const;
    // Keeps the room event signalled exactly while a push would not wait: closed when full,
    // open again at half the limit; lock held.
    void UpdateRoom();
    // Opens the room when the queue is not full; lock held.
    void OpenUnlessFull();
    // Lets the threads waiting for an empty queue go once it is; lock held.
    void UpdateEmpty();

    std::deque<void*> elements_;
    LONG limit_;
    REFERENCE_TIME span_ = 0;
    bool floorKnown_ = false;
    REFERENCE_TIME floor_ = 0;   // the stop last given, or the first start pushed
    REFERENCE_TIME latest_ = 0;  // the latest stop pushed or refused
    CAMEvent room_{TRUE};
    bool roomOpen_ = false;
    CAMEvent empty_{TRUE};
    int emptyWaiters_ = 0;
    HANDLE ready_ = nullptr;
    bool notifyNext_ = false;
    CCritSec lock_;
};
