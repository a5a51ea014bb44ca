#include "mux/queue_base.h"

CQueueBase::CQueueBase(LONG limit, HANDLE abortEvent) : CWaitHandle(abortEvent), limit_(limit) {}

// A derived queue has already flushed with its own release; this catches the base's use.
CQueueBase::~CQueueBase() {
    Flush();
}

void CQueueBase::ReleaseElement(void*) {}

LONG CQueueBase::Count() {
    CAutoLock lock(&lock_);
    return static_cast<LONG>(elements_.size());
}

void CQueueBase::SetLimit(LONG limit) {
    CAutoLock lock(&lock_);
    limit_ = limit;
}

LONG CQueueBase::Push(void* element) {
    // The wait happens outside the queue lock, so the consumer can make room meanwhile.
    for (;;) {
        LONG count = 0;
        LONG limit = 0;
        {
            CAutoLock lock(&lock_);
            count = static_cast<LONG>(elements_.size());
            limit = limit_;
        }
        if (limit <= 0 || count < limit) break;
        if (Wait(5)) {
            ReleaseElement(element);
            return 0;
        }
    }
    CAutoLock lock(&lock_);
    elements_.push_back(element);
    return static_cast<LONG>(elements_.size());
}

void* CQueueBase::PopHead() {
    CAutoLock lock(&lock_);
    if (elements_.empty()) return nullptr;
    void* head = elements_.front();
    elements_.pop_front();
    return head;
}

void CQueueBase::Flush() {
    CAutoLock lock(&lock_);
    while (!elements_.empty()) {
        ReleaseElement(elements_.front());
        elements_.pop_front();
    }
}
