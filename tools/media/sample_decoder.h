// One libavcodec decoder for the samples of a playback pin, with their times: each
// sample's start, stop and preroll flag are kept by its start time until the picture or
// sound decoded from it comes out (pictures come out in display order, after the
// B-pictures' references), and preroll output is dropped here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "baseclasses/mtype.h"

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
}

class SampleDecoder {
  public:
    SampleDecoder();
    ~SampleDecoder();
    SampleDecoder(const SampleDecoder&) = delete;
    SampleDecoder& operator=(const SampleDecoder&) = delete;

    // False with a reason when the type cannot be decoded here.
    bool Open(const CMediaType& compressed, std::string* error);
    // The decoder's rate and channel count, once open (0 for video).
    int SampleRate() const;
    int Channels() const;

    struct Times {
        bool timed = false;
        REFERENCE_TIME start = 0;
        bool stopValid = false;
        REFERENCE_TIME stop = 0;
        bool preroll = false;
    };
    // A picture or sound to deliver, with the times of the sample it came from (stopValid
    // false when unknown, as for output no sample's start matched).
    using FrameSink = std::function<HRESULT(const AVFrame& frame, const Times& times)>;

    // Decodes one sample; every frame that is not preroll goes to `sink`, until the sink
    // answers anything but S_OK, which is returned. A sample the decoder refuses as damaged
    // is skipped (S_OK): the stream goes on from the next key frame.
    HRESULT Decode(const BYTE* data, LONG size, const Times& times, const FrameSink& sink);
    // End of stream: every frame still held goes to `sink`; then the decoder takes new
    // samples again.
    HRESULT Drain(const FrameSink& sink);
    // Forgets every held frame and time, for a discontinuity (a seek).
    void Reset();

  private:
    HRESULT Deliver(const FrameSink& sink);
    Times TakeTimes(int64_t pts);

    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    // Samples sent and not yet come out, by start time.
    std::map<REFERENCE_TIME, Times> pending_;
};
