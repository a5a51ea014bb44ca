// The container writer over libavformat: stream copy of every pin's samples, each stamped
// with the demuxer's presentation time; decoding times are derived for reordered video.
#pragma once

#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "tools/media/container_writer.h"

extern "C" {
struct AVFormatContext;
struct AVPacket;
}

class AvFormatOutput final : public ContainerWriter {
  public:
    AvFormatOutput() = default;
    ~AvFormatOutput() override;
    AvFormatOutput(const AvFormatOutput&) = delete;
    AvFormatOutput& operator=(const AvFormatOutput&) = delete;

    // `path` "-" writes to standard output; `format` is a libavformat muxer name.
    bool Open(const std::string& path, const std::string& format, bool live, std::string* error);

    int AddStream(const CMediaType& type, std::string* error) override;
    bool Start(std::string* error) override;
    bool Write(int index, const BYTE* data, LONG size, REFERENCE_TIME start, REFERENCE_TIME stop,
               bool sync, std::string* error) override;
    bool Finish(std::string* error) override;
    bool ReaderGone() const override { return readerGone_; }
    std::string Notice() const override { return notice_; }

  private:
    struct Stream {
        bool reordered = false;
        // Presentation times not yet used as a decoding time; primed so that the first
        // decoding times lie before the first presentation time.
        std::priority_queue<long long, std::vector<long long>, std::greater<>> pending;
        bool primed = false;
    };
    // Moves the streams added so far into a new context of `format`.
    bool Reopen(const char* format);
    bool Failed(int result, const char* what, std::string* error);

    std::string path_;
    bool live_ = false;
    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<Stream> streams_;
    bool started_ = false;
    bool readerGone_ = false;
    std::string notice_;
};
