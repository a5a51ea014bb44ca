// The first parameter set of each kind a byte stream carried, kept for the sample entry's
// configuration record. Records are a kind byte, a 4-byte big-endian length and the NAL
// unit's bytes with their emulation-prevention bytes intact.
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
    // H.264: keeps the unit if it is the stream's first SPS or first PPS.
    void Capture(const NALUnit& unit);
    [[nodiscard]] ParameterSets Read() const;

    // Keeps the unit if none of its kind (the codec's NAL unit type) is kept yet.
    void Keep(BYTE kind, const NALUnit& unit);
    // The kept unit of the kind, or empty.
    [[nodiscard]] std::span<const BYTE> Find(BYTE kind) const;
    // Grows with every unit kept, and only then.
    [[nodiscard]] size_t KeptBytes() const { return records_.size(); }

  private:
    std::vector<BYTE> records_;
};

}  // namespace Muxer
