// The parameter sets of an AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3), checked
// once so that media types and the byte-stream handler can copy them without further tests.
#pragma once

#include <vector>

#include "demux/parameter_set.h"
#include "demux/parse_status.h"

namespace Demux {

class AvcConfig {
  public:
    using ParameterSet = Demux::ParameterSet;

    // Refused when the record is too short for its header or a set runs past its end.
    ParseStatus Parse(const std::vector<BYTE>& record);

    BYTE Profile() const { return profile_; }
    BYTE Level() const { return level_; }
    // Bytes of each NAL unit length field: 1, 2 or 4 (3 is allowed by the byte's two bits).
    LONG NalLengthSize() const { return nalLengthSize_; }
    // Sequence parameter sets, then picture parameter sets.
    const std::vector<ParameterSet>& Sets() const { return sets_; }
    // Bytes of the sets as the record stores them, each behind its 2-byte length.
    size_t StoredBytes() const { return storedBytes_; }

  private:
    BYTE profile_ = 0;
    BYTE level_ = 0;
    LONG nalLengthSize_ = 0;
    std::vector<ParameterSet> sets_;
    size_t storedBytes_ = 0;
};

}  // namespace Demux
