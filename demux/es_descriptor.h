// The parts of an `esds` box (ISO/IEC 14496-14 5.6, descriptors of ISO/IEC 14496-1 7.2.6)
// that a sample description needs: the object type and the decoder-specific information.
#pragma once

#include <vector>

#include "demux/held_box.h"
#include "demux/parse_status.h"

namespace Demux {

struct EsDescriptor {
    BYTE objectType = 0;
    // Empty and false when the decoder configuration carries no decoder-specific info.
    bool hasDecoderSpecificInfo = false;
    std::vector<BYTE> decoderSpecificInfo;

    // Refused when the version is not 0 or a descriptor runs past the one that holds it.
    ParseStatus Parse(const HeldBox& esds);
};

}  // namespace Demux
