// The decoding time (stts) and composition offset (ctts) boxes of ISO/IEC 14496-12 8.6.1,
// and the track's times. The first ten time stamps are held back to decide whether the
// stream arrives in presentation order; if not, decoding times are synthesised from the
// sample durations and the presentation times become composition offsets.
#pragma once

#include <array>

#include "mp4writer/atom.h"
#include "mp4writer/block_table.h"

namespace Muxer {

class SampleTimeTable {
  public:
    void SetTimescale(LONG timescale) { timescale_ = timescale; }
    LONG Timescale() const { return timescale_; }
    void SetFrameDuration(REFERENCE_TIME duration) { frameDuration_ = duration; }

    // One sample with its presentation times (100 ns).
    void Add(REFERENCE_TIME start, REFERENCE_TIME stop);
    // n samples of duration 1: raw sound, one sample per block, starting at the first start.
    void AddUnits(LONG n);
    // First start of a track fed through AddUnits, from its first time-stamped sample.
    void SetFirstStart(REFERENCE_TIME start);
    // Moves every time the table holds back by the movie's start.
    void Shift(REFERENCE_TIME movieStart);

    LONG SampleCount() const { return sampleCount_; }
    bool HasFirstStart() const { return hasFirstStart_; }
    REFERENCE_TIME FirstStart() const { return hasFirstStart_ ? firstStart_ : -1; }
    // The track's end: the latest stop time (the last sample's in presentation order;
    // in decoding order a later picture may end before an earlier one), 0 without samples.
    REFERENCE_TIME EndTime() const { return endTime_; }
    // Mean decoding step (100 ns) of a reordered stream once it has more than three
    // samples, else 0: the decoding clock only moves in that mode.
    REFERENCE_TIME MeanDecodeDuration() const {
        if (!reordered_ || sampleCount_ <= 3) return 0;
        return (decodeClock_ - firstStart_) / sampleCount_;
    }

    // edts/elst with an empty edit for a track that starts after the movie (8.6.5, 8.6.6).
    [[nodiscard]] HRESULT WriteEditList(Atom& trak, LONG movieTimescale) const;
    // stts, and ctts for a reordered stream. Settles the last sample first, so call it once.
    [[nodiscard]] HRESULT Write(Atom& stbl);

  private:
    static constexpr LONG kHeld = 10;
    // One frame at 70 frames per second: spans and gaps below it are not frame durations.
    static constexpr REFERENCE_TIME kShortestFrame = 142857;

    void Analyse();
    void OrderedStep(LONGLONG delta, LONG count = 1);
    void ReorderedStep(REFERENCE_TIME start, REFERENCE_TIME stop);
    LONGLONG Convert(REFERENCE_TIME t) const;

    LONG timescale_ = 90000;

    BlockTable stts_{4};  // (count, delta) pairs
    LONG sttsSampleCount_ = 0;
    LONGLONG currentDelta_ = 0;
    LONG runCount_ = 0;

    bool hasFirstStart_ = false;
    REFERENCE_TIME firstStart_ = 0;
    REFERENCE_TIME lastStart_ = 0;
    REFERENCE_TIME lastStop_ = 0;
    REFERENCE_TIME endTime_ = 0;
    LONGLONG decodeTime_ = 0;  // timescale units
    REFERENCE_TIME decodeClock_ = 0;
    LONG sampleCount_ = 0;

    BlockTable ctts_{4};  // (count, offset) pairs
    LONG cttsSampleCount_ = 0;
    LONG currentOffset_ = 0;
    LONG cttsRunCount_ = 0;

    bool packed_ = false;
    bool analysed_ = false;
    bool reordered_ = false;
    LONG heldCount_ = 0;
    std::array<REFERENCE_TIME, kHeld> heldStarts_{};
    std::array<REFERENCE_TIME, kHeld> heldStops_{};
    REFERENCE_TIME spanSum_ = 0;
    REFERENCE_TIME frameDuration_ = 0;
    bool useFrameDuration_ = false;
};

}  // namespace Muxer
