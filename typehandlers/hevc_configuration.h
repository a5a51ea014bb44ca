// The HEVCDecoderConfigurationRecord of an hvcC box (ISO/IEC 14496-15 8.3.3.1) built
// from a stream's parameter sets.
#pragma once

#include <span>
#include <vector>

#include "mp4base/box_payload.h"

namespace Muxer {

// `units` are NAL units without start codes or lengths. VPS, SPS, PPS and SEI units go
// into one array per type in that order, others are left out, as is a unit too long for
// the record's 16-bit length. Profile, level, chroma format and bit depths come from the
// first SPS; without one they are 0. `complete` says that every parameter set the samples
// use is in the record, none only in band.
Mp4::BoxPayload HevcConfiguration(std::span<const std::span<const BYTE>> units, DWORD lengthSize,
                                  bool complete);

}  // namespace Muxer
