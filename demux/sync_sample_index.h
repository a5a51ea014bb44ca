// Which samples are key frames, from the track's stss box (ISO/IEC 14496-12 8.6.2) read in
// place; without the box every sample is one. Sample numbers are 0-based. Lookups move a
// cursor: one thread at a time may use an index.
#pragma once

#include "demux/held_box.h"
#include "demux/parse_status.h"
#include "mp4base/box_layout.h"

namespace Demux {

class SyncSampleIndex {
  public:
    // Success without stss. With it, its version must be 0 and its entries must be sample
    // numbers of the track in rising order, or the track is rejected.
    ParseStatus Open(Atom* stbl, LONG sampleCount);

    // The last key frame at or before sample (0 when the first comes later, though sample 0
    // is then no key frame).
    LONG PrecedingSync(LONG sample);
    bool IsSync(LONG sample);
    // The first key frame after sample, or 0 when there is none.
    LONG NextSync(LONG sample);

  private:
    // 0-based sample of entry k.
    LONG EntrySample(LONG k) const { return stss_.S32(Mp4::TableBoxLayout::Entry(k, 4)) - 1; }
    // Index of the last entry at or before sample, or -1.
    LONG EntryAtOrBefore(LONG sample);

    HeldBox stss_;
    LONG entryCount_ = 0;
    LONG cursor_ = 0;
};

}  // namespace Demux
