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
    bool Read(InputPacket* packet, std::string* error) override;
    void Interrupt() override { interrupted_ = true; }

  private:
    bool Interrupted() const { return interrupted_; }

    struct State;
    std::unique_ptr<State> state_;
    std::vector<InputStream> streams_;
    int stdinFlags_ = -1;  // standard input's file status flags before Open, when changed
    std::atomic<bool> interrupted_{false};
};
