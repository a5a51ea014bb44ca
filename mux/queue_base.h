// A first-in-first-out list with an optional limit. A push onto a full queue blocks until
// there is room, and gives up when the wait handle is signalled; nothing waits in slices.
// Room comes back in one go: a queue that filled up takes pushes again once it has drained
// to half its limit (or when the consumer opens it before it sleeps), so that a producer
// faster than its consumer wakes once per half queue, not once per sample.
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
    // The (not owned) event PopHeadOrNotifyNext asks to be signalled; null: none.
    void SetReadyEvent(HANDLE ready);

  protected:
    // What the queue's hold on an element means; the base holds nothing.
    virtual void ReleaseElement(void* element);

  private:
    void* TakeHead(bool notifyNextWhenEmpty);
    // Keeps the room event signalled exactly while a push would not wait: closed when full,
    // open again at half the limit; lock held.
    void UpdateRoom();
    // Opens the room when the queue is not full; lock held.
    void OpenUnlessFull();
    // Lets the threads waiting for an empty queue go once it is; lock held.
    void UpdateEmpty();

    std::deque<void*> elements_;
    LONG limit_;
    CAMEvent room_{TRUE};
    bool roomOpen_ = false;
    CAMEvent empty_{TRUE};
    int emptyWaiters_ = 0;
    HANDLE ready_ = nullptr;
    bool notifyNext_ = false;
    CCritSec lock_;
};
