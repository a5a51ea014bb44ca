/*
 * Queues notifications under one mutex and hands them to Get in order, folding the renderers'
 * completions into a single event. Restart sets how many are expected, Notify counts or queues,
 * and PushLocked records the first event that ends the run and wakes the waiters.
 * WaitForCompletion reads only that record and leaves the queue untouched.
 */
#include "platform/filtergraphevents.h"

#include <chrono>

#include "platform/evcode.h"
#include "platform/hresult.h"
#include "platform/synch.h"

namespace {

// Waits on cv until done() or the timeout; INFINITE (as a LONG, -1) waits for ever.
template <class Done>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, LONG timeoutMs,
             Done done) {
    if (timeoutMs < 0) {
        cv.wait(lock, done);
        return true;
    }
    // A timeout of 0 only polls, since done() is tested before any waiting.
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

}  // namespace

// Manual reset, because the handle must stay signalled until Get takes the last event.
GraphEventQueue::GraphEventQueue() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
GraphEventQueue::~GraphEventQueue() {
    CloseHandle(handle_);
}

// Events still queued from an earlier run stay; only the counts and the recorded end are reset.
void GraphEventQueue::Restart(size_t renderers) {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = true;
    renderers_ = renderers;
    completed_.clear();
    anonymousCompletions_ = 0;
    finished_ = 0;
    if (renderers == 0 && completeByDefault_) PushLocked({EC_COMPLETE, S_OK, 0});
}

void GraphEventQueue::Stopped() {
    std::lock_guard<std::mutex> guard(mutex_);
    running_ = false;
    // Wakes WaitForCompletion, whose condition also tests running_.
    changed_.notify_all();
}

void GraphEventQueue::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (code != EC_COMPLETE || !completeByDefault_) {
        PushLocked({code, param1, param2});
        return;
    }
    // A renderer is known by the filter it names; one that names none counts each time.
    if (param2 != 0) {
        // Being a set, it counts a filter once: with two renderers, A sending twice leaves the
        // size at 1, and B's completion then queues the event.
        completed_.insert(param2);
    } else {
        ++anonymousCompletions_;
    }
    if (running_ && finished_ == 0 && completed_.size() + anonymousCompletions_ >= renderers_) {
        PushLocked({EC_COMPLETE, S_OK, 0});
    }
}

void GraphEventQueue::PushLocked(const Event& event) {
    events_.push_back(event);
    if (event.code == EC_COMPLETE || event.code == EC_ERRORABORT || event.code == EC_USERABORT) {
        if (finished_ == 0) finished_ = event.code;
    }
    // Done under the mutex, like the ResetEvent in Get, so the handle keeps matching the queue.
    SetEvent(handle_);
    changed_.notify_all();
}

HRESULT GraphEventQueue::Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitFor(changed_, lock, timeoutMs, [&] { return !events_.empty(); })) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    *code = events_.front().code;
    *param1 = events_.front().param1;
    *param2 = events_.front().param2;
    events_.pop_front();
    if (events_.empty()) ResetEvent(handle_);
    return S_OK;
}

HRESULT GraphEventQueue::WaitForCompletion(LONG timeoutMs, LONG* code) {
    if (code == nullptr) return E_POINTER;
    *code = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return VFW_E_WRONG_STATE;
    if (!WaitFor(changed_, lock, timeoutMs, [&] { return finished_ != 0 || !running_; }))
        return E_ABORT;
    // A recorded end wins over a stop that arrives before the waiter wakes.
    if (finished_ == 0) return VFW_E_WRONG_STATE;  // stopped while waiting
    *code = finished_;
    return S_OK;
}

void GraphEventQueue::SetDefaultHandling(LONG code, bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (code == EC_COMPLETE) completeByDefault_ = on;
}
