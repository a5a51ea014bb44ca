// Big-endian 16-bit PCM (`twos`) to the little-endian samples of a PCM wave format.
#pragma once

#include "demux/no_change_handler.h"

namespace Demux {

class BigEndianAudioHandler : public NoChangeHandler {
  public:
    [[nodiscard]] LONG FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                  LONG size) override;
};

}  // namespace Demux
