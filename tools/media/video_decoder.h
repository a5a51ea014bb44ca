// Decodes the video samples a playback pin delivers (start-code H.264, MPEG-4 Part 2,
// raw I420/YUY2) into pictures, for thumbnails.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "baseclasses/mtype.h"

extern "C" {
struct AVFrame;
}

class VideoDecoder {
  public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    using PictureSink = std::function<void(const AVFrame& picture)>;

    // False with a reason when the type cannot be decoded here.
    bool Open(const CMediaType& type, std::string* error);
    // Decodes one sample; every finished picture goes to sink.
    void Decode(const BYTE* data, LONG size, const PictureSink& sink);
    // Drains the pictures the decoder still holds and makes it ready for a new run.
    void Flush(const PictureSink& sink);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
