/*
 * Holds each caller of WaitTurn until no other stream is unstarted or too far behind. One mutex
 * guards all places and the abort flag; WaitTurn, Ended and Abort wake all waiters, which then
 * test again.
 */
#include "tools/stream_interleaver.h"

int StreamInterleaver::AddStream() {
    std::lock_guard<std::mutex> hold(lock_);
    streams_.emplace_back();
    return static_cast<int>(streams_.size()) - 1;
}

// The caller holds lock_. With a window of 10 and another stream at 50, a sample at 60 goes and
// one at 61 waits.
bool StreamInterleaver::MayGo(int stream, REFERENCE_TIME time) const {
    for (int other = 0; other < static_cast<int>(streams_.size()); ++other) {
        if (other == stream) continue;
        const Stream& s = streams_[other];
        if (s.state == State::kNotStarted) return false;
        if (s.state == State::kAt && time > s.time + window_) return false;
    }
    return true;
}

bool StreamInterleaver::WaitTurn(int stream, REFERENCE_TIME time) {
    std::unique_lock<std::mutex> hold(lock_);
    streams_[stream].state = State::kAt;
    streams_[stream].time = time;
    changed_.notify_all();
    changed_.wait(hold, [&] { return aborted_ || MayGo(stream, time); });
    return !aborted_;
}

void StreamInterleaver::Ended(int stream) {
    std::lock_guard<std::mutex> hold(lock_);
    streams_[stream].state = State::kEnded;
    changed_.notify_all();
}

void StreamInterleaver::Abort() {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    changed_.notify_all();
}

void StreamInterleaver::Restart() {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = false;
    for (Stream& s : streams_) s = Stream{};
}
