// The esds box (ISO/IEC 14496-14 5.6): an ES_Descriptor with its decoder configuration
// and the SL configuration predefined for MP4 files.
#pragma once

#include <span>

#include "mp4base/atom.h"

namespace Muxer {

// objectTypeIndication values (ISO/IEC 14496-1 table 5).
inline constexpr BYTE kObjectTypeMpeg4Visual = 0x20;
inline constexpr BYTE kObjectTypeMpeg4Audio = 0x40;
inline constexpr BYTE kObjectTypeUserPrivate = 0xC0;
// streamType << 2 | upStream << 1 | reserved 1 (ISO/IEC 14496-1 table 6).
inline constexpr BYTE kStreamVisual = 0x11;
inline constexpr BYTE kStreamAudio = 0x15;

// Writes the esds child of a sample entry and closes it; ES_ID is the low 16 bits of the
// track number. Write failures are not reported, as with every sample entry box.
void WriteEsdsBox(Mp4::Atom& entry, DWORD trackNumber, BYTE objectType, BYTE streamType,
                  std::span<const BYTE> decoderSpecificInfo);

}  // namespace Muxer
