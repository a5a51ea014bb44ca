// What a track's sample entry says once read: the numbers its media types are built from,
// its decoder configuration and, for the NAL codecs, where that configuration keeps its
// units. Filled by the sample entry's reader and its format's row, read by the row's
// media-type builder and handler maker.
#pragma once

#include <vector>

#include "demux/avc_config.h"
#include "demux/format_kind.h"
#include "demux/hevc_config.h"

namespace Demux {

struct SampleDescription {
    FormatKind kind = kNoFormat;
    // The sample entry's four-character code, first letter in the most significant byte.
    DWORD entryType = 0;
    // Video entries: picture size and bits per pixel from the fixed fields.
    LONG width = 0;
    LONG height = 0;
    LONG depth = 0;
    LONGLONG avgTimePerFrame = 0;
    // The record box's payload, an esds decoder-specific information, or a WAVEFORMATEX
    // built from a sound entry's fields.
    std::vector<BYTE> config;
    // config came from an `esds` decoder-specific descriptor.
    bool configFromEsds = false;
    AvcConfig avc;
    HevcConfig hevc;
};

}  // namespace Demux
