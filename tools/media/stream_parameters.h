// The codec parameters libavformat needs to store a playback pin's samples as they are:
// the inverse of the capture types (tools/media/capture_media_type.h).
#pragma once

#include <string>

#include "baseclasses/mtype.h"

extern "C" {
struct AVCodecParameters;
}

// Fills `params` for samples of `type`; false with a reason for a type no container
// here takes. `reordered` tells whether the samples may arrive in decoding order with
// presentation times out of order (B-pictures).
bool FillStreamParameters(const CMediaType& type, AVCodecParameters* params, bool* reordered,
                          std::string* error);
