// The fixed-layout boxes of a trak (ISO/IEC 14496-12 8.3.2, 8.4.2, 8.4.3, 8.4.5, 8.7.1),
// each written as the next child of its parent and closed; the parent keeps any failure.
#pragma once

#include "mp4base/atom.h"

namespace Muxer {

// What tkhd needs to know of the track's kind.
struct TrackShape {
    bool audio = false;
    bool video = false;
    DWORD width = 0;  // pixels, video only
    DWORD height = 0;
};

// tkhd with the duration of `end` (100 ns, from the movie's start) in the movie timescale.
void WriteTrackHeaderBox(Mp4::Atom& trak, DWORD trackId, REFERENCE_TIME end,
                         const TrackShape& shape);
// mdhd with the duration of `end` in the track's own timescale and the packed language.
void WriteMediaHeaderBox(Mp4::Atom& mdia, LONG timescale, REFERENCE_TIME end, WORD language);
// hdlr naming the handler type ('vide' or 'soun').
void WriteHandlerBox(Mp4::Atom& mdia, DWORD handlerType);
// vmhd for video, smhd for sound, nmhd otherwise.
void WriteMediaInformationHeaderBox(Mp4::Atom& minf, const TrackShape& shape);
// dinf with a dref of one url entry: the media data is in this file.
void WriteDataInformationBox(Mp4::Atom& minf);

}  // namespace Muxer
