// Length-prefixed NAL units (H.264 or HEVC as ISO/IEC 14496-15 stores them) to an Annex B
// byte stream: every NAL unit behind a 00 00 00 01 start code, with the configuration
// record's units in front of the first sample after each start.
#pragma once

#include <vector>

#include "demux/no_change_handler.h"
#include "demux/parameter_set.h"

namespace Demux {

class ByteStreamHandler : public NoChangeHandler {
  public:
    // record is a checked configuration record whose units `layout` locates.
    ByteStreamHandler(const std::vector<BYTE>& record, NalLayout layout);

    LONG BufferSizeFor(LONG largestSize) override;
    void StartStream() override { sendParameterSets_ = true; }
    [[nodiscard]] LONG FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                  LONG size) override;

  private:
    std::vector<BYTE> record_;
    NalLayout layout_;
    bool sendParameterSets_ = false;
};

}  // namespace Demux
