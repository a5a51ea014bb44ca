// The graph's event queue: what filters send through IMediaEventSink and what the
// application reads through IMediaEvent. EC_COMPLETE is handled by default: it reaches
// the queue once every renderer of the running graph has sent it. The queue has its own
// lock, so streaming threads can post while the graph is changing state.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "platform/wintypes.h"

class GraphEventQueue {
  public:
    GraphEventQueue();
    ~GraphEventQueue();
    GraphEventQueue(const GraphEventQueue&) = delete;
    GraphEventQueue& operator=(const GraphEventQueue&) = delete;

    // Starts counting EC_COMPLETE anew for this many renderers (none completes at once).
    void Restart(size_t renderers);
    // Stops waiting for completion: a stopped graph completes nothing.
    void Stopped();

    void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

    // E_ABORT when nothing arrived within the timeout (INFINITE waits).
    HRESULT Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs);
    // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT to be queued (they stay in the
    // queue); E_ABORT on timeout with *code 0, VFW_E_WRONG_STATE when the graph is stopped.
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* code);

    // Signalled while the queue holds events.
    HANDLE Handle() const { return handle_; }

    void SetDefaultHandling(LONG code, bool on);

  private:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    void PushLocked(const Event& event);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    HANDLE handle_;
    bool running_ = false;
    size_t renderers_ = 0;
    std::set<LONG_PTR> completed_;
    size_t anonymousCompletions_ = 0;
    bool completeByDefault_ = true;
    LONG finished_ = 0;  // the event that ended the run, 0 while none
};
