// Packets read from one input and not yet delivered, one queue per stream, bounded in bytes
// across all streams. The input's reader thread pushes, each source pin's thread takes its
// stream's packets in batches.
//
// Hand-offs cost a lock per batch, not per packet: a pin takes everything its stream has
// queued in one go, and is woken only when there is a batch worth waking for (or the
// stream ended, or the reader is about to wait, so that nothing queued waits for packets
// that cannot come). Packet buffers go back to the reader with the pin's next take and are
// filled again there, so that no buffer is allocated on one thread and freed on another
// (each such free takes the allocating thread's heap lock).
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
    // A pin is woken once its stream has this many packets queued, or a sixteenth of the
    // budget.
    static constexpr size_t kWakePackets = 32;

    ReadAhead(size_t streams, size_t byteBudget);

    // Queues the packet of `stream`, taking its contents, and leaves in *packet an empty
    // buffer of a delivered packet (its capacity kept) for the next read. While the budget
    // is spent the reader waits, but only as long as every other stream has something
    // queued (or has ended): any of them may be the one the muxer waits for, and only
    // reading on finds its packets. False when Cancel ended the wait.
    bool Push(size_t stream, InputPacket* packet);
    // No packet of `stream` will follow the ones queued.
    void End(size_t stream);
    void EndAll();
    // Ends a reader's wait for room, now and later.
    void Cancel();

    enum class Take { kPackets, kEmpty, kEnded };
    // Replaces *batch, the packets this stream's pin took last time and has delivered, with
    // the packets queued since (in order, at most half the budget). The budget counts a
    // batch until it is handed back here. Never waits; on kEmpty the stream's ready event
    // tells when to look again.
    Take TakeAll(size_t stream, std::vector<InputPacket>* batch);
    // Signalled while `stream` has a batch worth taking or has ended (manual reset).
    HANDLE ReadyEvent(size_t stream) const { return *queues_[stream]->ready; }
    // Bytes queued or in a pin's batch.
    size_t HeldBytes();

  private:
    struct Queue {
        std::deque<InputPacket> packets;
        size_t bytes = 0;       // queued
        size_t batchBytes = 0;  // taken by the pin and not handed back yet
        bool ended = false;
        std::unique_ptr<CAMEvent> ready = std::make_unique<CAMEvent>(TRUE);
        bool readySet = false;
    };
    // Signals the ready event when the queue is worth a wake (`now`: whatever it holds);
    // lock held.
    void WakeIfWorth(Queue& q, bool now);
    bool MustWait(size_t stream) const;
    // Keeps the buffers of delivered packets for the reader, as many as an eighth of the
    // budget holds (their capacity counts beside the budget); the rest go into *drop, to
    // be freed outside the lock. Lock held.
    void KeepSpares(std::vector<InputPacket>& spent, std::vector<InputPacket>* drop);

    std::mutex lock_;
    std::condition_variable room_;
    std::vector<std::unique_ptr<Queue>> queues_;
    std::vector<std::vector<BYTE>> spares_;
    size_t spareBytes_ = 0;
    size_t bytes_ = 0;  // queued and in batches, all streams
    const size_t budget_;
    bool readerWaiting_ = false;
    size_t readerStream_ = 0;  // the stream the waiting reader has a packet for
    bool cancelled_ = false;
};
