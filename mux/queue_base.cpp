#include "mux/queue_base.h"

#include <algorithm>

CQueueBase::CQueueBase(LONG limit, HANDLE abortEvent) : CWaitHandle(abortEvent), limit_(limit) {
    CAutoLock lock(&lock_);
    UpdateRoom();
}

// A derived queue has already flushed with its own release; this catches the base's use.
CQueueBase::~CQueueBase() {
    Flush();
}

void CQueueBase::ReleaseElement(void*) {}

bool CQueueBase::WithinSpan(REFERENCE_TIME stop, REFERENCE_TIME span) const {
    return span_ <= 0 || elements_.empty() || !floorKnown_ || stop - floor_ <= span;
}

void CQueueBase::UpdateRoom() {
    const auto count = static_cast<LONG>(elements_.size());
    bool open = roomOpen_;
    if ((limit_ <= 0 || count <= limit_ / 2) && WithinSpan(latest_, span_ / 2)) {
        open = true;
    } else if (limit_ > 0 && count >= limit_) {
        open = false;
    }
    if (open == roomOpen_) return;
    roomOpen_ = open;
    if (open) {
        room_.Set();
    } else {
        room_.Reset();
    }
}

void CQueueBase::OpenUnlessFull() {
    if (limit_ > 0 && static_cast<LONG>(elements_.size()) >= limit_) return;
    if (!roomOpen_) {
        roomOpen_ = true;
        room_.Set();
    }
}

void CQueueBase::OpenRoom() {
    CAutoLock lock(&lock_);
    OpenUnlessFull();
}

void CQueueBase::UpdateEmpty() {
    if (elements_.empty() && emptyWaiters_ > 0) empty_.Set();
}

LONG CQueueBase::Count() {
    CAutoLock lock(&lock_);
    return static_cast<LONG>(elements_.size());
}

void CQueueBase::SetLimit(LONG limit) {
    CAutoLock lock(&lock_);
    limit_ = limit;
    UpdateRoom();
    OpenUnlessFull();
}

void CQueueBase::SetSpanLimit(REFERENCE_TIME span) {
    CAutoLock lock(&lock_);
    span_ = span;
    UpdateRoom();
}

void CQueueBase::Given(REFERENCE_TIME stop) {
    CAutoLock lock(&lock_);
    floor_ = stop;
    floorKnown_ = true;
    UpdateRoom();
}

void CQueueBase::SetReadyEvent(HANDLE ready) {
    CAutoLock lock(&lock_);
    ready_ = ready;
}

LONG CQueueBase::Push(void* element) {
    return PushTimed(element, nullptr, nullptr);
}

LONG CQueueBase::Push(void* element, REFERENCE_TIME start, REFERENCE_TIME stop) {
    return PushTimed(element, &start, &stop);
}

LONG CQueueBase::PushTimed(void* element, const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
    for (;;) {
        HANDLE ready = nullptr;
        LONG count = 0;
        {
            CAutoLock lock(&lock_);
            if (start != nullptr && !floorKnown_) {
                floor_ = *start;
                floorKnown_ = true;
            }
            if (roomOpen_ && stop != nullptr && !WithinSpan(*stop, span_)) {
                // Closed until the consumer has given enough for this one and half the span
                // more; reset under the lock, as below.
                latest_ = std::max(latest_, *stop);
                roomOpen_ = false;
                room_.Reset();
            }
            if (roomOpen_) {
                if (stop != nullptr && (elements_.empty() || *stop > latest_)) latest_ = *stop;
                elements_.push_back(element);
                count = static_cast<LONG>(elements_.size());
                UpdateRoom();
                if (notifyNext_) ready = ready_;
                notifyNext_ = false;
            }
        }
        if (count > 0) {
            if (ready != nullptr) SetEvent(ready);
            return count;
        }
        // The room event is reset and set under the queue lock, so a pop between the look
        // above and this wait leaves it signalled: no wake-up is lost.
        if (WaitFor(room_)) {
            ReleaseElement(element);
            return 0;
        }
    }
}

void* CQueueBase::PopHead() {
    return TakeHead(false);
}

void* CQueueBase::PopHeadOrNotifyNext() {
    return TakeHead(true);
}

void* CQueueBase::TakeHead(bool notifyNextWhenEmpty) {
    CAutoLock lock(&lock_);
    if (elements_.empty()) {
        if (notifyNextWhenEmpty) notifyNext_ = true;
        return nullptr;
    }
    void* head = elements_.front();
    elements_.pop_front();
    UpdateRoom();
    UpdateEmpty();
    return head;
}

bool CQueueBase::WaitUntilEmpty() {
    {
        CAutoLock lock(&lock_);
        if (elements_.empty()) return true;
        if (emptyWaiters_++ == 0) empty_.Reset();
    }
    const bool givenUp = WaitFor(empty_);
    CAutoLock lock(&lock_);
    --emptyWaiters_;
    return !givenUp;
}

void CQueueBase::Flush() {
    CAutoLock lock(&lock_);
    while (!elements_.empty()) {
        ReleaseElement(elements_.front());
        elements_.pop_front();
    }
    floorKnown_ = false;
    UpdateRoom();
    UpdateEmpty();
}
