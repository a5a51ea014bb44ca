// Keeps the streams of one export within a time window of each other. The demuxer
// delivers each track from its own thread as fast as the thread can read, so the track of
// small samples (sound) would otherwise run minutes ahead and the container would buffer
// all of it to interleave. A stream's sample waits while another stream still open lies
// more than the window behind it.
//
// Liveness: of the streams waiting, the one with the earliest sample never waits for
// another waiting one (their times are later), so it proceeds; a stream that is reading
// between samples will either bring a sample or end.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/wintypes.h"

class StreamInterleaver {
  public:
    explicit StreamInterleaver(REFERENCE_TIME window) : window_(window) {}

    int AddStream();
    // Blocks until `stream`'s sample at `time` may go out; false once aborted.
    bool WaitTurn(int stream, REFERENCE_TIME time);
    // The stream delivers nothing more; the others no longer wait for it.
    void Ended(int stream);
    // Releases every wait, now and later (the graph is stopping).
    void Abort();
    // Forgets every stream's place and an abort, for a new run.
    void Restart();

  private:
    enum class State { kNotStarted, kAt, kEnded };
    struct Stream {
        State state = State::kNotStarted;
        REFERENCE_TIME time = 0;  // the latest sample's time while kAt
    };
    bool MayGo(int stream, REFERENCE_TIME time) const;

    const REFERENCE_TIME window_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Stream> streams_;
    bool aborted_ = false;
};
