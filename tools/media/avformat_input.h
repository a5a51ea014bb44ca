// A foreign media file (or standard input) read with libavformat.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tools/media/media_input.h"

class AvFormatInput : public MediaInput {
  public:
    AvFormatInput();
    ~AvFormatInput() override;
    AvFormatInput(const AvFormatInput&) = delete;
    AvFormatInput& operator=(const AvFormatInput&) = delete;
    // "-" reads standard input. Returns false with a one-line reason.
    bool Open(const std::string& path, std::string* error);

    const std::vector<InputStream>& Streams() const override { return streams_; }
    void LeaveOut(size_t position) override {
        streams_[position].usable = false;
        streams_[position].leftOut = true;
    }
    bool Read(InputPacket* packet, std::string* error) override;
    void Interrupt() override { interrupted_ = true; }
    size_t CutPackets() const override { return cutPackets_; }

  private:
    bool Interrupted() const { return interrupted_; }
    // At the end of the input: sets *error when it ended before its index said or when a
    // short read cut a packet.
    void EndedEarly(std::string* error) const;

    struct State;
    std::unique_ptr<State> state_;
    std::vector<InputStream> streams_;
    int stdinFlags_ = -1;  // standard input's file status flags before Open, when changed
    std::atomic<bool> interrupted_{false};
    size_t cutPackets_ = 0;   // touched by the reading thread only
    bool shortRead_ = false;  // a packet came back shorter than the file said
};
