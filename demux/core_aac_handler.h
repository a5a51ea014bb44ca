// Raw AAC frames, delivered as stored; decoders expect buffers of at least 8 KiB.
#pragma once

#include <algorithm>

#include "demux/no_change_handler.h"

namespace Demux {

class CoreAACHandler : public NoChangeHandler {
  public:
    LONG BufferSizeFor(LONG largestSize) override { return std::max<LONG>(8192, largestSize); }
};

}  // namespace Demux
