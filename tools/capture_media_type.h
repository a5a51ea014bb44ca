// The media type a capture source would offer for one stream of a foreign file.
#pragma once

#include <string>

#include "baseclasses/mtype.h"

extern "C" {
struct AVCodecParameters;
struct AVRational;
}

struct CaptureType {
    CMediaType type;
    std::string description;  // "H.264 (avcC)", "PCM 16-bit 2 ch 44100 Hz", ...
    // Bytes of one raw video frame (the fixed sample size), 0 for compressed streams.
    LONG frameBytes = 0;
    // The stream delivers ADTS frames (AAC without a decoder configuration).
    bool adts = false;
};

// Fills *out for streams the recording graph can offer; otherwise returns false with the
// reason in *why (the muxer may still refuse a type that is offered).
bool MakeCaptureType(const AVCodecParameters& codec, double framesPerSecond, CaptureType* out, std::string* why);
