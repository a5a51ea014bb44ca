#include "tools/read_ahead.h"

ReadAhead::ReadAhead(size_t streams, size_t byteBudget) : budget_(byteBudget) {
    for (size_t i = 0; i < streams; ++i) queues_.push_back(std::make_unique<Queue>());
}

void ReadAhead::WakeIfWorth(Queue& q, bool now) {
    if (q.readySet) return;
    const bool worth = q.ended || (!q.packets.empty() && (now || q.packets.size() >= kWakePackets ||
                                                          q.bytes >= budget_ / 16));
    if (!worth) return;
    q.readySet = true;
    q.ready->Set();
}

bool ReadAhead::MustWait(size_t stream) const {
    if (cancelled_ || bytes_ < budget_) return false;
    // A stream with nothing queued takes its packet whatever the budget, for the same
    // reason as below: its pin may be the one everything else waits for.
    if (queues_[stream]->packets.empty()) return false;
    for (size_t k = 0; k < queues_.size(); ++k) {
        if (k != stream && !queues_[k]->ended && queues_[k]->packets.empty()) return false;
    }
    return true;
}

bool ReadAhead::Push(size_t stream, InputPacket* packet) {
    std::unique_lock<std::mutex> hold(lock_);
    if (MustWait(stream)) {
        // No packet comes until a pin takes some, so whatever is queued is worth a wake.
        for (auto& q : queues_) WakeIfWorth(*q, true);
        readerWaiting_ = true;
        readerStream_ = stream;
        room_.wait(hold, [&] { return !MustWait(stream); });
        readerWaiting_ = false;
    }
    if (cancelled_) return false;
    Queue& q = *queues_[stream];
    const size_t size = packet->data.size();
    bytes_ += size;
    q.bytes += size;
    q.packets.push_back(std::move(*packet));
    packet->data.clear();  // moved from; the reader fills it again
    if (!spares_.empty()) {
        spareBytes_ -= spares_.back().capacity();
        packet->data = std::move(spares_.back());
        spares_.pop_back();
    }
    WakeIfWorth(q, false);
    return true;
}

void ReadAhead::End(size_t stream) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queues_[stream]->ended = true;
        WakeIfWorth(*queues_[stream], true);
    }
    room_.notify_all();  // an ended stream no longer needs the reader to go on
}

void ReadAhead::EndAll() {
    for (size_t i = 0; i < queues_.size(); ++i) End(i);
}

void ReadAhead::Cancel() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        cancelled_ = true;
    }
    room_.notify_all();
}

void ReadAhead::KeepSpares(std::vector<InputPacket>& spent, std::vector<InputPacket>* drop) {
    for (InputPacket& p : spent) {
        const size_t capacity = p.data.capacity();
        if (capacity == 0) continue;
        if (spareBytes_ + capacity > budget_ / 8) {
            drop->push_back(std::move(p));
            continue;
        }
        p.data.clear();
        spareBytes_ += capacity;
        spares_.push_back(std::move(p.data));
    }
}

ReadAhead::Take ReadAhead::TakeAll(size_t stream, std::vector<InputPacket>* batch) {
    std::vector<InputPacket> drop;
    std::deque<InputPacket> whole;  // the queue, when the batch takes all of it
    Take take = Take::kEmpty;
    bool wakeReader = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        Queue& q = *queues_[stream];
        bytes_ -= q.batchBytes;
        KeepSpares(*batch, &drop);
        batch->clear();
        size_t taken = 0;
        // The reader pushes every packet under this lock: a queue that fits the batch moves
        // out at once, and its packets into the batch after the lock is let go.
        if (q.bytes <= budget_ / 2) {
            whole.swap(q.packets);
            taken = q.bytes;
        }
        while (!q.packets.empty()) {
            const size_t size = q.packets.front().data.size();
            if (!batch->empty() && taken + size > budget_ / 2) break;
            taken += size;
            batch->push_back(std::move(q.packets.front()));
            q.packets.pop_front();
        }
        q.bytes -= taken;
        q.batchBytes = taken;
        if (q.packets.empty() && !q.ended && q.readySet) {
            q.readySet = false;
            q.ready->Reset();
        }
        if (!batch->empty() || !whole.empty()) {
            take = Take::kPackets;
        } else if (q.ended) {
            take = Take::kEnded;
        }
        // Room, or an empty stream that the reader must go on reading for.
        wakeReader = readerWaiting_ && !MustWait(readerStream_);
    }
    if (wakeReader) room_.notify_all();
    for (InputPacket& p : whole) batch->push_back(std::move(p));
    return take;
}

size_t ReadAhead::HeldBytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}
