// A first-in-first-out list with an optional limit in elements and one in bytes (what the
// elements were pushed as holding). A push onto a full queue blocks until there is room,
// and gives up when the wait handle is signalled; nothing waits in slices.
// Room comes back in one go: a queue that filled up takes pushes again once it has drained
// to half its limits (or when the consumer opens it before it sleeps), so that a producer
// faster than its consumer wakes once per half queue, not once per sample. Work comes in
// one go too: a consumer sleeping on an empty queue is woken once half the limit (at most
// kMostBeforeWake) is queued, or as soon as a producer is about to wait (for room or for
// the queue to drain) and with every push while one waits, so that a consumer faster than
// its producer wakes once per batch as well, and never sleeps on samples that a blocked
// producer waits for it to take. The consumer takes everything queued in one lock and pops
// the batch under a lock of its own, which nothing but a flush contends for; the batch
// counts as queued (for the limits, Count, Flush and the wait for an empty queue) until
// each element is popped.
// A queue may also be bounded in media time: an element stamped with a stop further than
// the span past a floor that the consumer sets (`SetFloor`) waits, unless the queue is
// empty (and the span not held strictly), so that what is queued stays a known part of the
// stream however small its samples.
#pragma once

#include <atomic>
#include <deque>

#include "mux/wait_handle.h"

class CQueueBase : public CWaitHandle {
  public:
    // More queued elements than this are not held back from a sleeping consumer: a live
    // source's samples reach the file a few at a time, however long its queue.
    static constexpr LONG kMostBeforeWake = 16;

    // limit 0 or less: unbounded.
    explicit CQueueBase(LONG limit, HANDLE abortEvent = nullptr);
    // Releases what is still queued.
    ~CQueueBase() override;

    // Queues the element, which holds `bytes` under the byte limit, taking over the
    // caller's hold on it, and returns the new count. When the wait is given up the element
    // is released instead and 0 returned.
    LONG Push(void* element, LONG bytes = 0);
    // As Push, for an element that covers start..stop (100 ns) under the span limit.
    LONG Push(void* element, REFERENCE_TIME start, REFERENCE_TIME stop, LONG bytes = 0);
    // Elements that stop within the span past `floor` fit; room comes back once the latest
    // stop pushed (or refused) lies within the span of the new floor.
    void SetFloor(REFERENCE_TIME floor);
    // While strict, an empty queue too takes no element past the span: the consumer can
    // still move the floor without taking more (it will, once a producer waits).
    void SetStrictSpan(bool strict);
    // The first element, or null; the caller takes over its hold.
    void* PopHead();
    // As PopHead; when the queue is empty, the push that makes the queue worth a wake
    // signals the ready event, so that a consumer can sleep until this queue has work for
    // it. A producer about to wait signals it too, whichever queue the consumer waits on.
    void* PopHeadOrNotifyNext();
    // Lets pushes in while the queue is not full, as if it had drained to half: a consumer
    // that is about to sleep calls it, so that no producer waits for room it could use while
    // the consumer waits for something that producer's thread may be about to deliver.
    void OpenRoom();
    // Blocks until the queue is empty (waking the consumer first); false when the wait was
    // given up first.
    bool WaitUntilEmpty();
    // Releases every queued element.
    void Flush();
    LONG Count();
    void SetLimit(LONG limit);
    // 0 or less: no limit in bytes. An empty queue takes any element.
    void SetByteLimit(LONGLONG bytes);
    // 0 or less: no limit in media time. Until a floor is set, the span counts from the
    // first start pushed; Flush forgets the floor.
    void SetSpanLimit(REFERENCE_TIME span);
    // The (not owned) event PopHeadOrNotifyNext asks to be signalled; null: none. The
    // consumer's queues may share `waiting`, a count of their producers that wait for the
    // consumer: while one does, every push wakes a consumer sleeping on its queue, since
    // its progress is what lets that producer go.
    void SetReadyEvent(HANDLE ready, std::atomic<LONG>* waiting = nullptr);

  protected:
    // What the queue's hold on an element means; the base holds nothing.
    virtual void ReleaseElement(void* element);

  private:
    struct Entry {
        void* element;
        LONG bytes;
    };

    LONG PushTimed(Entry entry, const REFERENCE_TIME* start, const REFERENCE_TIME* stop);
    void* TakeHead(bool notifyNextWhenEmpty);
    // Whether an element that stops at `stop` is within the span limit; lock held.
    bool WithinSpan(REFERENCE_TIME stop, REFERENCE_TIME span) const;
    // Keeps the room event signalled exactly while a push would not wait: closed when full,
    // open again at half the limit; lock held.
    void UpdateRoom();
    // Opens the room when the queue is not full, by count, bytes or span; lock held.
    void OpenUnlessFull();
    // Whether a push would exceed the count or byte limit; lock held.
    bool Full() const;
    // Lets the threads waiting for an empty queue go once it is; lock held.
    void UpdateEmpty();
    // How many queued elements make it worth waking a consumer that sleeps on this queue.
    LONG WakeCount() const;
    // Wakes the consumer before this thread waits for it; the ready event is the
    // consumer's, shared by its queues, so it is signalled whichever queue the consumer
    // sleeps on.
    void WakeConsumerBeforeWaiting();

    // Counts a producer of the consumer's queues as waiting while it lives.
    class WaitingProducer {
      public:
        explicit WaitingProducer(std::atomic<LONG>* waiting) : waiting_(waiting) {
            if (waiting_ != nullptr) ++*waiting_;
        }
        ~WaitingProducer() {
            if (waiting_ != nullptr) --*waiting_;
        }
        WaitingProducer(const WaitingProducer&) = delete;
        WaitingProducer& operator=(const WaitingProducer&) = delete;

      private:
        std::atomic<LONG>* waiting_;
    };
    bool ProducerWaits() const;

    // Elements in the queue and in the consumer's batch, and their bytes; lock held.
    LONG Held() const { return static_cast<LONG>(elements_.size()) + taken_.load(); }
    LONGLONG HeldBytes() const { return queuedBytes_ + takenBytes_.load(); }

    std::deque<Entry> elements_;
    LONGLONG queuedBytes_ = 0;  // of elements_
    // Taken by the consumer in one go and not popped yet; batchLock_ held, which is taken
    // before lock_ where both are.
    std::deque<Entry> batch_;
    std::atomic<LONG> taken_{0};           // elements in batch_, read under lock_ alone
    std::atomic<LONGLONG> takenBytes_{0};  // their bytes, likewise
    CCritSec batchLock_;
    LONG limit_;
    LONGLONG byteLimit_ = 0;
    REFERENCE_TIME span_ = 0;
    bool strictSpan_ = false;
    // As set, or the first start pushed.
    bool floorKnown_ = false;
    REFERENCE_TIME floor_ = 0;
    REFERENCE_TIME latest_ = 0;  // the latest stop pushed or refused
    CAMEvent room_{TRUE};
    std::atomic<bool> roomOpen_{false};  // written under the lock, read by the consumer
    CAMEvent empty_{TRUE};
    int emptyWaiters_ = 0;
    HANDLE ready_ = nullptr;
    std::atomic<LONG>* waiting_ = nullptr;
    bool notifyNext_ = false;
    CCritSec lock_;
};
