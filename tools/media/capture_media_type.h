// The media type a capture source would offer for one stream of a foreign file.
#pragma once

#include <string>
#include <vector>

#include "tools/media/media_input.h"

extern "C" {
struct AVCodecParameters;
struct AVRational;
}

// Fills *out for streams the recording graph can offer; otherwise returns false with the
// reason in *why (the muxer may still refuse a type that is offered).
bool MakeCaptureType(const AVCodecParameters& codec, double framesPerSecond, CaptureType* out,
                     std::string* why);

// Turns a packet of the stream into the WAVE PCM that its capture type announces.
void ToWaveSamples(const PcmConversion& conversion, std::vector<BYTE>* data);
