// An HEVCDecoderConfigurationRecord (ISO/IEC 14496-15 8.3.3.1), checked once so that media
// types and the byte-stream handler can copy its NAL units without further tests.
#pragma once

#include <vector>

#include "demux/parameter_set.h"
#include "demux/parse_status.h"

namespace Demux {

class HevcConfig {
  public:
    // Refused when the record is shorter than its 23 fixed bytes or a unit runs past its end.
    ParseStatus Parse(const std::vector<BYTE>& record);

    BYTE ProfileIdc() const { return profileSpaceTierIdc_ & 0x1F; }
    bool HighTier() const { return (profileSpaceTierIdc_ & 0x20) != 0; }
    // general_level_idc: 30 times the level number.
    BYTE LevelIdc() const { return level_; }
    LONG BitDepthLuma() const { return bitDepthLuma_; }
    LONG NalLengthSize() const { return layout_.lengthSize; }
    // Every unit of every array (parameter sets and SEI) in record order.
    const std::vector<ParameterSet>& Units() const { return layout_.sets; }
    const NalLayout& Layout() const { return layout_; }
    // Bytes of the units as the record stores them, each behind its 2-byte length.
    size_t StoredBytes() const { return storedBytes_; }

  private:
    BYTE profileSpaceTierIdc_ = 0;
    BYTE level_ = 0;
    LONG bitDepthLuma_ = 8;
    NalLayout layout_;
    size_t storedBytes_ = 0;
};

}  // namespace Demux
