// The decoding time (stts) and composition offset (ctts) boxes of ISO/IEC 14496-12 8.6.1,
// and the track's times. Samples arrive in decoding order with their presentation times;
// when those ever go back (B-pictures), the decoding times are the presentation times in
// ascending order, so every picture is shown exactly when it was stamped and the
// decoding times add up to the track's span.
#pragma once

#include <vector>

#include "mp4base/atom.h"
#include "mp4writer/block_table.h"

namespace Muxer {

class SampleTimeTable {
  public:
    void SetTimescale(LONG timescale) { timescale_ = timescale; }
    LONG Timescale() const { return timescale_; }

    // One sample with its presentation times (100 ns). The first sync sample's start is
    // where the track is shown from: pictures that an open GOP cut from its references
    // puts before it (and anything before the first sync sample) are not shown.
    void Add(REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = true);
    // n samples of duration 1: raw sound, one sample per block, starting at the first start.
    void AddUnits(LONG n);
    // First start of a track fed through AddUnits, from its first time-stamped sample.
    void SetFirstStart(REFERENCE_TIME start);
    // Moves every time the table holds by the movie's start.
    void Shift(REFERENCE_TIME movieStart);

    LONG SampleCount() const { return sampleCount_; }
    bool HasFirstStart() const { return hasFirstStart_; }
    // Where the track is shown from: its first sync sample's start, else its earliest
    // presentation time; -1 before the first sample.
    REFERENCE_TIME FirstStart() const {
        return !hasFirstStart_ ? -1 : hasShownStart_ ? shownStart_ : firstStart_;
    }
    // The track's end: the latest stop time (in decoding order a later picture may end
    // before an earlier one), 0 without samples. Samples without stop times end one mean
    // step after the last picture shown.
    REFERENCE_TIME EndTime() const;
    // Mean step between presentation times (100 ns) of a reordered stream once it has
    // more than three samples, else 0.
    REFERENCE_TIME MeanDecodeDuration() const {
        if (!reordered_ || sampleCount_ <= 3) return 0;
        return (latestStart_ - firstStart_) / (sampleCount_ - 1);
    }

    // The span of the media, for mdhd: from the movie's start, or from the first sample of a
    // track that starts before it.
    REFERENCE_TIME MediaDuration() const;
    // edts/elst: an empty edit for a track that starts after the movie, a media time for
    // one whose first samples lie before it (8.6.5, 8.6.6).
    void WriteEditList(Mp4::Atom& trak, LONG movieTimescale) const;
    // stts, and ctts for a reordered stream (version 1 when an offset is negative). Settles
    // the last sample first, so call it once.
    void Write(Mp4::Atom& stbl);

  private:
    void Step(LONGLONG delta, LONG count = 1);
    void Offset(LONGLONG offset);
    LONGLONG Convert(REFERENCE_TIME t) const;

    LONG timescale_ = 90000;

    BlockTable stts_{4};  // (count, delta) pairs
    LONGLONG currentDelta_ = 0;
    LONG runCount_ = 0;

    BlockTable ctts_{4};  // (count, offset) pairs
    LONGLONG currentOffset_ = 0;
    LONG cttsRunCount_ = 0;
    bool negativeOffset_ = false;

    bool hasFirstStart_ = false;
    REFERENCE_TIME firstStart_ = 0;  // earliest presentation time
    bool hasShownStart_ = false;
    REFERENCE_TIME shownStart_ = 0;   // first sync sample's presentation time
    REFERENCE_TIME latestStart_ = 0;  // latest presentation time
    REFERENCE_TIME endTime_ = 0;
    LONG sampleCount_ = 0;
    bool packed_ = false;
    bool reordered_ = false;
    // Presentation starts in decoding order, until Write: B-pictures may put any later
    // sample before an earlier one, so the order is known only at the end.
    std::vector<REFERENCE_TIME> starts_;
};

}  // namespace Muxer
