// The codec parameters libavcodec needs to decode a playback pin's samples: what the
// container export stores (tools/media/stream_parameters.h), and the forms only a decoder
// takes, start-code H.264 and HEVC, length-prefixed HEVC and MPEG-2 video.
#pragma once

#include <string>

#include "baseclasses/mtype.h"

extern "C" {
struct AVCodecParameters;
}

// Fills `params` for samples of `type`; false with a reason for a type not decoded here.
bool FillDecoderParameters(const CMediaType& type, AVCodecParameters* params, std::string* error);
