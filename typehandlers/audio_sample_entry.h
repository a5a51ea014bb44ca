// The audio sample entry of ISO/IEC 14496-12 12.2.3 and the timescale audio tracks use.
#pragma once

#include "mp4base/atom.h"

namespace Muxer {

// Opens the entry box of `type` in stsd and writes its 28-byte body; the caller adds its
// child boxes and closes it. `timescale` fills the integer half of the 16.16 rate field.
Mp4::AtomPtr WriteAudioSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                   WORD channels, WORD sampleSize, DWORD timescale);

// The sample rate when the entry's 16-bit rate field can hold it, else 45000. A rate of 0
// (a malformed format block) would make every time conversion divide by zero, so it gets
// 45000 as well.
constexpr DWORD AudioTimescale(DWORD samplesPerSecond) {
    return samplesPerSecond != 0 && samplesPerSecond <= 0xFFFF ? samplesPerSecond : 45000;
}

}  // namespace Muxer
