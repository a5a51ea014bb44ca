#include "demux/sample_time_index.h"

#include <algorithm>

#include "demux/reference_time.h"
#include "mp4writer/box_payload.h"

namespace Demux {

LONGLONG SampleTimeIndex::Runs::RunSpan(LONG run) const {
    if (!timed_) return 0;
    return std::max(ToReferenceTime(Value(run), timescale_), minSpan_);
}

bool SampleTimeIndex::OpenRuns(Atom* box, Runs* runs, HeldBox* held) {
    *held = HeldBox(box);
    if (!held->Valid() || !held->Has(0, 8)) return false;
    LONG count = held->S32(4);
    if (!held->HasEntries(8, count, 8)) return false;
    runs->box_ = held;
    runs->count_ = count;
    runs->timescale_ = timescale_;
    for (LONG k = 0; k < count; ++k) {
        if (runs->RunSamples(k) < 0) return false;
    }
    return true;
}

bool SampleTimeIndex::Open(LONG timescale, LONGLONG startOffset, Atom* stbl, LONG sampleCount) {
    if (timescale <= 0 || startOffset < 0 || startOffset > RunCursor<Runs>::kLimit ||
        stbl == nullptr)
        return false;
    timescale_ = timescale;
    startOffset_ = startOffset;
    sampleCount_ = sampleCount;
    if (!OpenRuns(stbl->FindChild(Muxer::BoxType("stts")), &sttsRuns_, &stts_)) return false;
    // Durations run forward: a negative delta would make times go back.
    for (LONG k = 0; k < sttsRuns_.RunCount(); ++k) {
        if (sttsRuns_.Value(k) < 0) return false;
    }
    searchRuns_ = sttsRuns_;
    searchRuns_.minSpan_ = 1;
    if (!decode_.Open(sttsRuns_, startOffset) || !search_.Open(searchRuns_, startOffset))
        return false;
    Atom* ctts = stbl->FindChild(Muxer::BoxType("ctts"));
    if (ctts != nullptr) {
        if (!OpenRuns(ctts, &cttsRuns_, &ctts_)) return false;
        cttsRuns_.timed_ = false;
        if (!composition_.Open(cttsRuns_, 0)) return false;
        for (LONG k = 0; k < cttsRuns_.RunCount(); ++k) {
            largestShift_ =
                std::max(largestShift_, ToReferenceTime(cttsRuns_.Value(k), timescale_));
        }
    }
    return true;
}

LONGLONG SampleTimeIndex::CompositionOffset(LONGLONG sample) {
    if (cttsRuns_.RunCount() == 0 || !composition_.SeekSample(sample)) return 0;
    return ToReferenceTime(cttsRuns_.Value(composition_.Run()), timescale_);
}

LONGLONG SampleTimeIndex::SampleDuration(LONG sample) {
    if (!decode_.SeekSample(sample)) return 0;
    return decode_.RunSpan();
}

LONGLONG SampleTimeIndex::SampleTime(LONG sample) {
    if (!decode_.SeekSample(sample)) return 0;
    LONGLONG decode = decode_.StartTime() + (sample - decode_.FirstSample()) * decode_.RunSpan();
    return decode + CompositionOffset(sample);
}

LONG SampleTimeIndex::SampleForTime(LONGLONG time) {
    if (time < startOffset_ || searchRuns_.RunCount() == 0) return 0;
    // Runs that end before time − largestShift cannot play it, whatever their offset.
    search_.SeekTime(time - largestShift_);
    do {
        LONGLONG samples = search_.RunSamples();
        // The run reaches as far as its end moved by the composition offset of the sample
        // that follows it.
        if (time < search_.EndOfRun() + CompositionOffset(search_.FirstSample() + samples)) {
            LONGLONG sample =
                search_.FirstSample() + (time - search_.StartTime()) / search_.RunSpan();
            return sample >= 0 && sample < sampleCount_ ? static_cast<LONG>(sample) : 0;
        }
    } while (search_.Next());
    return 0;
}

}  // namespace Demux
