// Length-prefixed H.264 (ISO/IEC 14496-15) to an Annex B byte stream: every NAL unit behind
// a 00 00 00 01 start code, with the parameter sets in front of the first sample after each
// start.
#pragma once

#include <vector>

#include "demux/avc_config.h"
#include "demux/no_change_handler.h"

namespace Demux {

class H264ByteStreamHandler : public NoChangeHandler {
  public:
    // record is a checked avcC; with 4 bytes or fewer it has no length size and every
    // sample is skipped.
    explicit H264ByteStreamHandler(const std::vector<BYTE>& record);

    LONG BufferSizeFor(LONG largestSize) override;
    void StartStream() override { sendParameterSets_ = true; }
    [[nodiscard]] LONG FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                  LONG size) override;

  private:
    std::vector<BYTE> record_;
    AvcConfig config_;
    LONG lengthSize_ = 0;
    bool sendParameterSets_ = false;
};

}  // namespace Demux
