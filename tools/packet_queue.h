// Packets waiting for one source pin's delivery thread, fed by the input's reader thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "tools/media/media_input.h"

class PacketQueue {
public:
    void Push(InputPacket packet) {
        std::lock_guard<std::mutex> hold(lock_);
        bytes_ += packet.data.size();
        packets_.push_back(std::move(packet));
        ready_.notify_all();
    }
    // No packet will follow the ones queued.
    void End() {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        ready_.notify_all();
    }
    enum class Take { kPacket, kEmpty, kEnded };
    // Waits up to `wait` for a packet.
    Take Pop(InputPacket* packet, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait_for(hold, wait, [this] { return !packets_.empty() || ended_; });
        if (packets_.empty()) return ended_ ? Take::kEnded : Take::kEmpty;
        *packet = std::move(packets_.front());
        packets_.pop_front();
        bytes_ -= packet->data.size();
        ready_.notify_all();
        return Take::kPacket;
    }
    size_t Bytes() {
        std::lock_guard<std::mutex> hold(lock_);
        return bytes_;
    }
    bool Empty() {
        std::lock_guard<std::mutex> hold(lock_);
        return packets_.empty();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<InputPacket> packets_;
    size_t bytes_ = 0;
    bool ended_ = false;
};
