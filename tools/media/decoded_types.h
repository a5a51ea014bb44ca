// The media types the decoder filter delivers: I420 pictures of the compressed type's
// picture size (VIDEOINFOHEADER, planes Y, U, V tightly packed) and 16-bit signed
// interleaved PCM at its rate and channel count (WAVEFORMATEX, up to 8 channels).
#pragma once

#include <string>

#include "baseclasses/mtype.h"

constexpr int kMaxDecodedChannels = 8;

// The pictures of the video type `compressed`; false with a reason when it has no usable
// picture size.
bool MakePictureType(const CMediaType& compressed, CMediaType* decoded, std::string* error);
// The sound at this rate and channel count (the decoder's, which an AAC configuration
// tells better than the channel field of the type); false with a reason when unusable.
bool MakeSoundType(int rate, int channels, CMediaType* decoded, std::string* error);

// Whether `offered` describes the same pictures or sound as `decoded` (what a renderer
// proposes need not repeat every field of ours).
bool SameDecodedFormat(const CMediaType& offered, const CMediaType& decoded);

// The bytes of one tightly packed I420 picture.
LONG I420Size(LONG width, LONG height);
