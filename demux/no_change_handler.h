// Delivers stored samples as they are.
#pragma once

#include "demux/format_handler.h"

namespace Demux {

class NoChangeHandler : public FormatHandler {
  public:
    LONG BufferSizeFor(LONG largestSize) override { return largestSize; }
    void StartStream() override {}
    [[nodiscard]] LONG FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                  LONG size) override;

  protected:
    // Reads the stored bytes to buffer + skip; 0 unless they fit and the read succeeds.
    [[nodiscard]] static LONG ReadStored(IMediaSample* sample, AtomReader& reader,
                                         LONGLONG position, LONG size, LONG skip);
};

}  // namespace Demux
