// A small valid MP4 image assembled in memory for the demo: ftyp, free, mdat, and a moov
// holding only the movie header (ISO/IEC 14496-12).
#pragma once

#include <vector>

#include "platform/wintypes.h"

std::vector<BYTE> DemoImage();
