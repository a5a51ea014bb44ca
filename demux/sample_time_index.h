// When each sample of a track plays and for how long, from its stts and ctts boxes
// (ISO/IEC 14496-12 8.6.1.2, 8.6.1.3) read in place; times in 100 ns, the track's start
// offset included. Sample numbers are 0-based. Lookups move cursors: one thread at a time
// may use an index (each output pin's delivery thread owns its track's).
#pragma once

#include "demux/held_box.h"
#include "demux/run_cursor.h"

namespace Demux {

class SampleTimeIndex {
  public:
    SampleTimeIndex() = default;
    // Cursors point into the object's own boxes.
    SampleTimeIndex(const SampleTimeIndex&) = delete;
    SampleTimeIndex& operator=(const SampleTimeIndex&) = delete;

    // Needs stts; ctts is optional. Counts and deltas must be non-negative 32-bit values and
    // the track's total time must stay within range; false rejects the track.
    [[nodiscard]] bool Open(LONG timescale, LONGLONG startOffset, Atom* stbl, LONG sampleCount);

    // 0 for samples outside the stts table.
    LONGLONG SampleDuration(LONG sample);
    // Presentation start: decoding time plus composition offset; 0 outside the stts table.
    LONGLONG SampleTime(LONG sample);
    // The sample that plays at time; 0 before the start offset and after the last sample.
    LONG SampleForTime(LONGLONG time);
    // Samples that stts gives a time.
    LONGLONG TimedSamples() const { return decode_.TotalSamples(); }
    // Where the decoding time of the last sample ends.
    LONGLONG EndTime() const { return decode_.EndTime(); }

    // A (count, value) table as the run cursor reads it; the span is the value converted to
    // 100 ns, at least minSpan.
    class Runs {
      public:
        LONG RunCount() const { return count_; }
        LONGLONG RunSamples(LONG run) const { return box_->S32(8 + 8LL * run); }
        LONGLONG RunSpan(LONG run) const;
        LONG Value(LONG run) const { return box_->S32(12 + 8LL * run); }

      private:
        friend class SampleTimeIndex;
        const HeldBox* box_ = nullptr;
        LONG count_ = 0;
        LONG timescale_ = 1;
        LONGLONG minSpan_ = 0;
        bool timed_ = true;
    };

  private:
    [[nodiscard]] bool OpenRuns(Atom* box, Runs* runs, HeldBox* held);
    // The composition offset of sample in 100 ns; 0 when ctts does not cover it.
    LONGLONG CompositionOffset(LONGLONG sample);

    LONG timescale_ = 1;
    LONGLONG startOffset_ = 0;
    LONG sampleCount_ = 0;
    HeldBox stts_;
    HeldBox ctts_;
    Runs sttsRuns_;
    // stts with every delta at least 1 (100 ns), the timeline that SampleForTime walks.
    Runs searchRuns_;
    Runs cttsRuns_;
    RunCursor<Runs> decode_;
    RunCursor<Runs> search_;
    RunCursor<Runs> composition_;
    // The largest composition offset (100 ns, at least 0): how far back of a time the run
    // that plays it may begin.
    LONGLONG largestShift_ = 0;
};

}  // namespace Demux
