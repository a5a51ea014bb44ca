// Where a configuration record (avcC, hvcC) keeps a NAL unit: every one lies behind a
// 2-byte big-endian length, as an MPEG2VIDEOINFO sequence header also holds them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/wintypes.h"

namespace Demux {

struct ParameterSet {
    size_t position;  // of the unit's bytes in the record, after its 2-byte length
    size_t length;
};

// What turns length-prefixed samples into a start-code stream.
struct NalLayout {
    LONG lengthSize = 0;  // 0: no usable record, every sample is skipped
    std::vector<ParameterSet> sets;
};

}  // namespace Demux
