// A foreign media file (or standard input) read with libavformat, one packet at a time,
// with each audio or video stream described as a capture source would describe it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/capture_media_type.h"

struct InputStream {
    int index = 0;           // the stream's index in the file
    std::string name;        // "in.mp4 #0 (h264)"
    bool usable = false;     // has a capture type
    std::string why;         // when not usable
    CaptureType capture;
};

struct InputPacket {
    int stream = 0;
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0;  // presentation time, 100 ns
    REFERENCE_TIME stop = 0;
    bool sync = false;
};

class MediaInput {
public:
    MediaInput();
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;
    // "-" reads standard input. Returns false with a one-line reason.
    bool Open(const std::string& path, std::string* error);
    const std::vector<InputStream>& Streams() const { return streams_; }
    bool IsLive() const { return live_; }
    // Next packet of a usable stream; false at the end of the input or on a read error
    // (then *error is set).
    bool Read(InputPacket* packet, std::string* error);
    // Makes a Read blocked on a live input return as at the end of the input. Safe to
    // call from any thread (a signal handler's flag is polled by the reader).
    void Interrupt() { interrupted_ = true; }
    bool Interrupted() const { return interrupted_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<InputStream> streams_;
    bool live_ = false;
    int stdinFlags_ = -1;  // standard input's file status flags before Open, when changed
    std::atomic<bool> interrupted_{false};
};
