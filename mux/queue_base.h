// A first-in-first-out list with an optional limit: a push onto a full queue waits in
// 5 ms slices until there is room, and gives up when the wait handle is signalled.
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
    // Releases every queued element.
    void Flush();
    LONG Count();
    void SetLimit(LONG limit);

  protected:
    // What the queue's hold on an element means; the base holds nothing.
    virtual void ReleaseElement(void* element);

  private:
    std::deque<void*> elements_;
    LONG limit_;
    CCritSec lock_;
};
