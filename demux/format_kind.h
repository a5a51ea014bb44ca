// The kinds of format the reader knows. Each has one row in the table of known formats
// (known_formats.h), which says everything else about it.
#pragma once

#include "platform/wintypes.h"

namespace Demux {

enum FormatKind : LONG {
    kNoFormat = 0,
    kMpeg4Video = 1,
    kH264Video = 2,
    kH263Video = 3,
    kUncompressedVideo = 4,
    kMpeg2Video = 5,
    kAacAudio = 6,
    kWaveAudio = 7,
    kMp3Audio = 8,
    kHevcVideo = 9,
};

}  // namespace Demux
