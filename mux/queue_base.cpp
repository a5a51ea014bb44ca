#include "mux/queue_base.h"

CQueueBase::CQueueBase(LONG limit, HANDLE abortEvent) : CWaitHandle(abortEvent), limit_(limit) {
    CAutoLock lock(&lock_);
    UpdateRoom();
}

// A derived queue has already flushed with its own release; this catches the base's use.
CQueueBase::~CQueueBase() {
    Flush();
}

void CQueueBase::ReleaseElement(void*) {}

void CQueueBase::UpdateRoom() {
    const auto count = static_cast<LONG>(elements_.size());
    bool open = roomOpen_;
    if (limit_ <= 0 || count <= limit_ / 2) {
        open = true;
    } else if (count >= limit_) {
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

void CQueueBase::SetReadyEvent(HANDLE ready) {
    CAutoLock lock(&lock_);
    ready_ = ready;
}

LONG CQueueBase::Push(void* element) {
    for (;;) {
        HANDLE ready = nullptr;
        LONG count = 0;
        {
            CAutoLock lock(&lock_);
            if (roomOpen_) {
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
    UpdateRoom();
    UpdateEmpty();
}
