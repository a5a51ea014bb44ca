// Stores a sample of an Annex B byte stream (H.264 or HEVC) as NAL units each behind a
// 4-byte big-endian length, the form MP4 sample data takes.
#pragma once

#include <functional>

#include "mp4base/atom.h"
#include "typehandlers/nal_unit.h"

namespace Muxer {

// Every unit is shown to `seen` before it is written; *stored is the bytes written. The
// result is mdat's: the first failure beneath it, this sample's or an earlier one's.
HRESULT WriteLengthPrefixedUnits(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored,
                                 const std::function<void(const NALUnit&)>& seen);

}  // namespace Muxer
