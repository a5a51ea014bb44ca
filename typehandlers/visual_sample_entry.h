// The visual sample entry every video handler writes (ISO/IEC 14496-12 12.1.3).
#pragma once

#include <array>

#include "mp4base/atom.h"

namespace Muxer {

struct VisualEntryFields {
    DWORD width = 0;   // low 16 bits are written
    DWORD height = 0;  // low 16 bits are written
    std::array<BYTE, 32> compressorName{};
    WORD depth = 0x0018;
};

// Opens the entry box of `type` in stsd and writes its 78-byte body; the caller adds its
// child boxes and closes it.
Mp4::AtomPtr WriteVisualSampleEntry(Mp4::Atom& stsd, DWORD type, DWORD dataReferenceIndex,
                                    const VisualEntryFields& fields);

}  // namespace Muxer
