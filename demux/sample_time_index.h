// When each sample of a track plays and for how long, from its stts and ctts boxes
// (ISO/IEC 14496-12 8.6.1.2, 8.6.1.3) read in place, placed on the movie timeline by the
// track's edit list. Every time is a position on the track's tick timeline converted to 100 ns
// (never a converted span multiplied), so long tracks of short samples keep exact time.
// Sample numbers are 0-based. Lookups move cursors: one thread at a time may use an index
// (each output pin's delivery thread owns its track's).
#pragma once

#include "demux/edit_list.h"
#include "demux/held_box.h"
#include "demux/parse_status.h"
#include "demux/run_cursor.h"
#include "mp4base/box_layout.h"

namespace Demux {

class SampleTimeIndex {
  public:
    SampleTimeIndex() = default;
    // Cursors point into the object's own boxes.
    SampleTimeIndex(const SampleTimeIndex&) = delete;
    SampleTimeIndex& operator=(const SampleTimeIndex&) = delete;

    // Needs stts; ctts is optional. Counts and deltas must be non-negative 32-bit values and
    // the track's total time must stay within range; a refusal rejects the track.
    ParseStatus Open(LONG timescale, const Placement& placement, Atom* stbl, LONG sampleCount);

    // Keeps only the first count samples (when fewer than now), as the track's locator does.
    void LimitSampleCount(LONG count);

    // From the sample's presentation start to where its decoding slot ends on the same
    // timeline, so that the durations of back-to-back samples add up to the time between
    // them; 0 for samples outside the stts table.
    LONGLONG SampleDuration(LONG sample);
    // Presentation start: decoding time plus composition offset, less the edit's media start,
    // plus the start offset; 0 outside the stts table.
    LONGLONG SampleTime(LONG sample);
    // The sample that plays at time: the one whose presentation starts latest at or before
    // it (the first in decoding order among equals). 0 before the start offset and from
    // EndTime() on.
    LONG SampleForTime(LONGLONG time);
    // The last sample in decoding order whose presentation starts at or before time; -1 when
    // none does.
    LONG LastSampleBy(LONGLONG time);
    // Samples that stts gives a time.
    LONGLONG TimedSamples() const { return decode_.TotalSamples(); }
    // Whether ctts moves presentation away from decoding: without it every sample starts
    // where the one before it ends.
    bool HasCompositionOffsets() const { return cttsRuns_.RunCount() > 0; }
    // Ticks of all stts deltas: the track's own duration in its timescale.
    LONGLONG TotalTicks() const { return decode_.EndTime(); }
    // Where the presentation of the sample that ends last ends.
    LONGLONG EndTime() const { return endTime_; }

    // A (count, value) table as the run cursor reads it; the span is the value in ticks.
    class Runs {
      public:
        LONG RunCount() const { return count_; }
        LONGLONG RunSamples(LONG run) const { return box_->S32(Field(run, Layout::kSampleCount)); }
        LONGLONG RunSpan(LONG run) const { return timed_ ? Value(run) : 0; }
        LONG Value(LONG run) const { return box_->S32(Field(run, Layout::kValue)); }

      private:
        friend class SampleTimeIndex;
        using Layout = Mp4::TimeRunLayout;
        static LONGLONG Field(LONG run, LONGLONG field) {
            return Mp4::TableBoxLayout::Entry(run, Layout::kSize) + field;
        }
        const HeldBox* box_ = nullptr;
        LONG count_ = 0;
        bool timed_ = true;
    };

  private:
    // Samples that share one stts run and one ctts run: their times rise evenly.
    struct Segment {
        LONGLONG first;
        LONGLONG count;
        LONGLONG decode;  // ticks, of the first sample
        LONGLONG delta;
        LONGLONG offset;  // composition offset, ticks
    };
    // What a search for a presentation tick finds.
    struct Found {
        LONGLONG latest = -1;
        LONGLONG latestStart = 0;
        LONGLONG last = -1;
    };

    ParseStatus OpenRuns(const char* name, Atom* box, Runs* runs, HeldBox* held);
    // The segment that begins at sample and runs to the end of its runs (and of the timed
    // samples); false past them.
    bool SegmentFrom(LONGLONG sample, Segment* segment);
    // Presentation ticks are counted from the edit's media start.
    LONGLONG Presentation(const Segment& s) const { return s.decode + s.offset - mediaStart_; }
    LONGLONG ToTime(LONGLONG presentation) const;
    void FindEndTime();
    // The last timed sample that decodes at or before tick (the first when none does).
    LONGLONG LastDecodingBy(LONGLONG tick);
    Found Search(LONGLONG time);

    LONG timescale_ = 1;
    LONGLONG startOffset_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG sampleCount_ = 0;
    HeldBox stts_;
    HeldBox ctts_;
    Runs sttsRuns_;
    Runs cttsRuns_;
    RunCursor<Runs> decode_;
    RunCursor<Runs> composition_;
    // The range of composition offsets (ticks; 0 included when ctts leaves samples out):
    // how far from its decoding slot a sample may play.
    LONGLONG smallestShift_ = 0;
    LONGLONG largestShift_ = 0;
    LONGLONG endTime_ = 0;
};

}  // namespace Demux
