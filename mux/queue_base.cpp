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
    return span_ <= 0 || (Held() == 0 && !strictSpan_) || !floorKnown_ || stop - floor_ <= span;
}

bool CQueueBase::Full() const {
    return (limit_ > 0 && Held() >= limit_) ||
           (byteLimit_ > 0 && Held() > 0 && HeldBytes() >= byteLimit_);
}

void CQueueBase::UpdateRoom() {
    const LONG count = Held();
    bool open = roomOpen_;
    if ((limit_ <= 0 || count <= limit_ / 2) &&
        (byteLimit_ <= 0 || HeldBytes() <= byteLimit_ / 2) && WithinSpan(latest_, span_ / 2)) {
        open = true;
    } else if (Full()) {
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
    if (Full()) return;
    // Nor past the span (latest_ holds a refused stop): the producer would only be refused
    // again and wake the consumer that opened it, over and over while it waits elsewhere.
    if (!WithinSpan(latest_, span_)) return;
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
    if (Held() == 0 && emptyWaiters_ > 0) empty_.Set();
}

LONG CQueueBase::WakeCount() const {
    return limit_ > 1 ? std::min(limit_ / 2, kMostBeforeWake) : 1;
}

void CQueueBase::WakeConsumerBeforeWaiting() {
    HANDLE ready = nullptr;
    {
        CAutoLock lock(&lock_);
        ready = ready_;
        notifyNext_ = false;
    }
    if (ready != nullptr) SetEvent(ready);
}

LONG CQueueBase::Count() {
    CAutoLock lock(&lock_);
    return Held();
}

void CQueueBase::SetLimit(LONG limit) {
    CAutoLock lock(&lock_);
    limit_ = limit;
    UpdateRoom();
    OpenUnlessFull();
}

void CQueueBase::SetByteLimit(LONGLONG bytes) {
    CAutoLock lock(&lock_);
    byteLimit_ = bytes;
    UpdateRoom();
    OpenUnlessFull();
}

void CQueueBase::SetSpanLimit(REFERENCE_TIME span) {
    CAutoLock lock(&lock_);
    span_ = span;
    UpdateRoom();
}

void CQueueBase::SetFloor(REFERENCE_TIME floor) {
    CAutoLock lock(&lock_);
    if (floorKnown_ && floor == floor_) return;
    floor_ = floor;
    floorKnown_ = true;
    // A moved floor lets in at once what it now has room for, not only once half the span
    // is free: it moves about once a checkpoint, and a producer refused before may wait for
    // nothing else (the next move may be a write away). A floor only makes room.
    OpenUnlessFull();
}

void CQueueBase::SetStrictSpan(bool strict) {
    CAutoLock lock(&lock_);
    if (strict == strictSpan_) return;
    strictSpan_ = strict;
    UpdateRoom();
}

void CQueueBase::SetReadyEvent(HANDLE ready, std::atomic<LONG>* waiting) {
    CAutoLock lock(&lock_);
    ready_ = ready;
    waiting_ = waiting;
}

bool CQueueBase::ProducerWaits() const {
    return waiting_ != nullptr && waiting_->load() > 0;
}

LONG CQueueBase::Push(void* element, LONG bytes) {
    return PushTimed({element, std::max<LONG>(bytes, 0)}, nullptr, nullptr);
}

LONG CQueueBase::Push(void* element, REFERENCE_TIME start, REFERENCE_TIME stop, LONG bytes) {
    return PushTimed({element, std::max<LONG>(bytes, 0)}, &start, &stop);
}

LONG CQueueBase::PushTimed(Entry entry, const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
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
                if (stop != nullptr && (Held() == 0 || *stop > latest_)) latest_ = *stop;
                elements_.push_back(entry);
                queuedBytes_ += entry.bytes;
                count = Held();
                UpdateRoom();
                if (notifyNext_ && (count >= WakeCount() || !roomOpen_ || ProducerWaits())) {
                    ready = ready_;
                    notifyNext_ = false;
                }
            }
        }
        if (count > 0) {
            if (ready != nullptr) SetEvent(ready);
            return count;
        }
        // The consumer may be asleep on fewer samples than wake it: it takes them, or opens
        // the room before it sleeps again.
        const WaitingProducer counted(waiting_);
        WakeConsumerBeforeWaiting();
        // The room event is reset and set under the queue lock, so a pop between the look
        // above and this wait leaves it signalled: no wake-up is lost.
        if (WaitFor(room_)) {
            ReleaseElement(entry.element);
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
    CAutoLock batch(&batchLock_);
    if (batch_.empty()) {
        CAutoLock lock(&lock_);
        if (elements_.empty()) {
            if (notifyNextWhenEmpty) notifyNext_ = true;
            return nullptr;
        }
        batch_.swap(elements_);
        taken_ = static_cast<LONG>(batch_.size());
        takenBytes_ = queuedBytes_;
        queuedBytes_ = 0;
    }
    const Entry head = batch_.front();
    batch_.pop_front();
    --taken_;
    takenBytes_ -= head.bytes;
    // The queue lock again only where a producer may wait for what this pop changed: the
    // room while it is closed (its producer waits and leaves the lock alone), and the end of
    // the batch, which may empty the queue. A producer that closes the room just after the look
    // is let in by a later pop or by OpenRoom before the consumer sleeps.
    if (batch_.empty() || !roomOpen_) {
        CAutoLock lock(&lock_);
        UpdateRoom();
        UpdateEmpty();
    }
    return head.element;
}

bool CQueueBase::WaitUntilEmpty() {
    {
        CAutoLock lock(&lock_);
        if (Held() == 0) return true;
        if (emptyWaiters_++ == 0) empty_.Reset();
    }
    bool givenUp = false;
    {
        const WaitingProducer counted(waiting_);
        WakeConsumerBeforeWaiting();
        givenUp = WaitFor(empty_);
    }
    CAutoLock lock(&lock_);
    --emptyWaiters_;
    return !givenUp;
}

void CQueueBase::Flush() {
    CAutoLock batch(&batchLock_);
    while (!batch_.empty()) {
        ReleaseElement(batch_.front().element);
        batch_.pop_front();
    }
    CAutoLock lock(&lock_);
    taken_ = 0;
    takenBytes_ = 0;
    while (!elements_.empty()) {
        ReleaseElement(elements_.front().element);
        elements_.pop_front();
    }
    queuedBytes_ = 0;
    floorKnown_ = false;
    UpdateRoom();
    UpdateEmpty();
}
