// MPEG-4 Part 2 video for DivX/Xvid decoders: the video object layer header from the
// sample description goes in front of the first sample after each start.
#pragma once

#include <vector>

#include "demux/no_change_handler.h"

namespace Demux {

class DivxHandler : public NoChangeHandler {
  public:
    // The header is config from its first video object layer start code (00 00 01 2x) on;
    // none when config has no such code.
    explicit DivxHandler(const std::vector<BYTE>& config);

    LONG BufferSizeFor(LONG largestSize) override;
    void StartStream() override { sendHeader_ = true; }
    [[nodiscard]] LONG FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                  LONG size) override;

    const std::vector<BYTE>& Header() const { return header_; }

  private:
    std::vector<BYTE> header_;
    bool sendHeader_ = false;
};

}  // namespace Demux
