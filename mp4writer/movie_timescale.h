// The timescale of mvhd, tkhd and elst durations.
#pragma once

#include "platform/wintypes.h"

namespace Muxer {

constexpr LONG kMovieTimescale = 90000;

}  // namespace Muxer
