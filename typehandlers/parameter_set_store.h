// The first sequence and picture parameter sets of an H.264 byte stream, kept for avcC.
// Records are a 4-byte big-endian length and the NAL unit's bytes with their
// emulation-prevention bytes intact.
#pragma once

#include <span>
#include <vector>

#include "typehandlers/nal_unit.h"

namespace Muxer {

struct ParameterSets {
    std::span<const BYTE> sps;  // empty when none was captured
    std::span<const BYTE> pps;
};

class ParameterSetStore {
  public:
    // Keeps the unit if it is the stream's first SPS or first PPS.
    void Capture(const NALUnit& unit);
    [[nodiscard]] ParameterSets Read() const;

  private:
    void AppendRecord(const NALUnit& unit);

    std::vector<BYTE> records_;
    bool spsCaptured_ = false;
    bool ppsCaptured_ = false;
};

}  // namespace Muxer
