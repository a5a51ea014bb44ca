// Where a track's media sits on the movie timeline, from its edit list (ISO/IEC 14496-12
// 8.6.6): an optional empty edit that delays the media, then one edit that plays the media
// from a media time at normal rate.
#pragma once

#include "demux/atom.h"

namespace Demux {

struct Placement {
    // 100 ns: the empty edit in front of the media.
    LONGLONG startOffset = 0;
    // Media-timescale ticks of presentation time that play at startOffset: the encoder delay
    // (AAC priming, the B-frame delay) that the edit skips.
    LONGLONG mediaStart = 0;
};

// Without edts or elst, or with an edit list of another shape, the media plays from its time
// 0 at the movie's time 0. Edits after the first media edit are not followed.
Placement ReadPlacement(Atom* edts, LONG movieTimescale);

}  // namespace Demux
