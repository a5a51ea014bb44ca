// Packets read from one input and not yet delivered, one queue per stream, bounded in bytes
// across all streams. The input's reader thread pushes, each source pin's thread pops.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "baseclasses/wxutil.h"
#include "tools/media/media_input.h"

class ReadAhead {
  public:
    ReadAhead(size_t streams, size_t byteBudget);

    // Queues a packet of `stream`. While the budget is spent the reader waits, but only as
    // long as every other stream has something queued (or has ended): any of them may be
    // the one the muxer waits for, and only reading on finds its packets. False when
    // Cancel ended the wait.
    bool Push(size_t stream, InputPacket packet);
    // No packet of `stream` will follow the ones queued.
    void End(size_t stream);
    void EndAll();
    // Ends a reader's wait for room, now and later.
    void Cancel();

    enum class Take { kPacket, kEmpty, kEnded };
    // Never waits; on kEmpty the stream's ready event tells when to look again.
    Take Pop(size_t stream, InputPacket* packet);
    // Signalled while `stream` has a packet queued or has ended (manual reset).
    HANDLE ReadyEvent(size_t stream) const { return *queues_[stream]->ready; }
    size_t QueuedBytes();

  private:
    struct Queue {
        std::deque<InputPacket> packets;
        bool ended = false;
        std::unique_ptr<CAMEvent> ready = std::make_unique<CAMEvent>(TRUE);
        bool readySet = false;
    };
    // The ready event follows the queue's state; lock held.
    void UpdateReady(Queue& q);
    bool MustWait(size_t stream) const;

    std::mutex lock_;
    std::condition_variable room_;
    std::vector<std::unique_ptr<Queue>> queues_;
    size_t bytes_ = 0;
    const size_t budget_;
    bool readerWaiting_ = false;
    bool cancelled_ = false;
};
