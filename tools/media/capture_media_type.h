// The media type a capture source would offer for one stream of a foreign file.
#pragma once

#include <string>

#include "tools/media/media_input.h"

extern "C" {
struct AVCodecParameters;
struct AVRational;
}

// Fills *out for streams the recording graph can offer; otherwise returns false with the
// reason in *why (the muxer may still refuse a type that is offered).
bool MakeCaptureType(const AVCodecParameters& codec, double framesPerSecond, CaptureType* out,
                     std::string* why);
