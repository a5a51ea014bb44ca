// A bounded queue of COM objects: the queue holds one reference per queued element and
// releases it when flushed.
#pragma once

#include "mux/queue_base.h"
#include "platform/unknown.h"

template <class T = IUnknown>
class CQueueIUnknown : public CQueueBase {
  public:
    explicit CQueueIUnknown(LONG limit, HANDLE abortEvent = nullptr)
        : CQueueBase(limit, abortEvent) {}
    // Flushed here, while the virtual release still is this class's.
    ~CQueueIUnknown() override { Flush(); }

    // Takes over the caller's reference; see CQueueBase::Push.
    LONG Push(T* element, LONG bytes = 0) { return CQueueBase::Push(element, bytes); }
    LONG Push(T* element, REFERENCE_TIME start, REFERENCE_TIME stop, LONG bytes = 0) {
        return CQueueBase::Push(element, start, stop, bytes);
    }
    // The first element with the queue's reference, or null.
    T* PopHead() { return static_cast<T*>(CQueueBase::PopHead()); }
    // See CQueueBase::PopHeadOrNotifyNext.
    T* PopHeadOrNotifyNext() { return static_cast<T*>(CQueueBase::PopHeadOrNotifyNext()); }

  protected:
    void ReleaseElement(void* element) override { static_cast<T*>(element)->Release(); }
};
