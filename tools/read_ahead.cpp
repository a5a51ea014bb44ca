#include "tools/read_ahead.h"

ReadAhead::ReadAhead(size_t streams, size_t byteBudget) : budget_(byteBudget) {
    for (size_t i = 0; i < streams; ++i) queues_.push_back(std::make_unique<Queue>());
}

void ReadAhead::UpdateReady(Queue& q) {
    const bool ready = q.ended || !q.packets.empty();
    if (ready == q.readySet) return;
    q.readySet = ready;
    if (ready) {
        q.ready->Set();
    } else {
        q.ready->Reset();
    }
}

bool ReadAhead::MustWait(size_t stream) const {
    if (cancelled_ || bytes_ < budget_) return false;
    for (size_t k = 0; k < queues_.size(); ++k) {
        if (k != stream && !queues_[k]->ended && queues_[k]->packets.empty()) return false;
    }
    return true;
}

bool ReadAhead::Push(size_t stream, InputPacket packet) {
    std::unique_lock<std::mutex> hold(lock_);
    readerWaiting_ = true;
    room_.wait(hold, [&] { return !MustWait(stream); });
    readerWaiting_ = false;
    if (cancelled_) return false;
    Queue& q = *queues_[stream];
    bytes_ += packet.data.size();
    q.packets.push_back(std::move(packet));
    UpdateReady(q);
    return true;
}

void ReadAhead::End(size_t stream) {
    std::lock_guard<std::mutex> hold(lock_);
    queues_[stream]->ended = true;
    UpdateReady(*queues_[stream]);
    room_.notify_all();  // an ended stream no longer needs the reader to go on
}

void ReadAhead::EndAll() {
    for (size_t i = 0; i < queues_.size(); ++i) End(i);
}

void ReadAhead::Cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
    room_.notify_all();
}

ReadAhead::Take ReadAhead::Pop(size_t stream, InputPacket* packet) {
    std::lock_guard<std::mutex> hold(lock_);
    Queue& q = *queues_[stream];
    if (q.packets.empty()) return q.ended ? Take::kEnded : Take::kEmpty;
    *packet = std::move(q.packets.front());
    q.packets.pop_front();
    bytes_ -= packet->data.size();
    UpdateReady(q);
    // Room, or an empty stream that the reader must go on reading for.
    if (readerWaiting_) room_.notify_all();
    return Take::kPacket;
}

size_t ReadAhead::QueuedBytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}
