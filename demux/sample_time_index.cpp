#include "demux/sample_time_index.h"

#include <algorithm>

#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"
#include "mp4base/reference_time.h"

namespace Demux {

namespace {

// Composition offsets are 32-bit: a sample plays at most this far from its decoding slot.
constexpr LONGLONG kWidestOffset = 1LL << 31;

}  // namespace

ParseStatus SampleTimeIndex::OpenRuns(const char* name, Atom* box, Runs* runs, HeldBox* held) {
    *held = HeldBox(box);
    if (!held->Valid()) return {Fault::kMissing, name, ""};
    using Table = Mp4::TableBoxLayout;
    if (!held->Has(0, Table::kFirstEntry)) return {Fault::kShort, name, "entry count"};
    LONG count = held->S32(Table::kEntryCount);
    if (!held->HasEntries(Table::kFirstEntry, count, Mp4::TimeRunLayout::kSize))
        return {Fault::kPastBox, name, "entry count", count};
    runs->box_ = held;
    runs->count_ = count;
    for (LONG k = 0; k < count; ++k) {
        if (runs->RunSamples(k) < 0)
            return {Fault::kNegative, name, "sample count", runs->RunSamples(k)};
    }
    return {};
}

ParseStatus SampleTimeIndex::Open(LONG timescale, const Placement& placement, Atom* stbl,
                                  LONG sampleCount) {
    if (timescale <= 0) return {Fault::kOutOfRange, "mdhd", "timescale", timescale};
    if (placement.startOffset < 0 || placement.startOffset > kTableLimit)
        return {Fault::kOutOfRange, "elst", "empty edit", placement.startOffset};
    if (placement.mediaStart < 0 || placement.mediaStart > kTableLimit)
        return {Fault::kOutOfRange, "elst", "media time", placement.mediaStart};
    if (stbl == nullptr) return {Fault::kMissing, "stbl", ""};
    timescale_ = timescale;
    startOffset_ = placement.startOffset;
    mediaStart_ = placement.mediaStart;
    ParseStatus status =
        OpenRuns("stts", stbl->FindChild(Mp4::BoxType("stts")), &sttsRuns_, &stts_);
    if (!status) return status;
    // Durations run forward: a negative delta would make times go back.
    for (LONG k = 0; k < sttsRuns_.RunCount(); ++k) {
        if (sttsRuns_.Value(k) < 0)
            return {Fault::kNegative, "stts", "sample delta", sttsRuns_.Value(k)};
    }
    if (!decode_.Open(sttsRuns_, 0)) return {Fault::kOutOfRange, "stts", "total ticks"};
    // Every presentation tick must convert to 100 ns without leaving 62 bits.
    const LONGLONG reach = std::max(decode_.EndTime(), mediaStart_) + kWidestOffset;
    if (reach / timescale_ > kTableLimit / Mp4::kUnitsPerSecond)
        return {Fault::kOutOfRange, "stts", "total ticks", decode_.EndTime()};
    sampleCount_ = std::min<LONGLONG>(std::max<LONG>(sampleCount, 0), decode_.TotalSamples());
    Atom* ctts = stbl->FindChild(Mp4::BoxType("ctts"));
    if (ctts != nullptr) {
        status = OpenRuns("ctts", ctts, &cttsRuns_, &ctts_);
        if (!status) return status;
        cttsRuns_.timed_ = false;
        if (!composition_.Open(cttsRuns_, 0)) return {Fault::kOutOfRange, "ctts", "sample total"};
        bool first = composition_.TotalSamples() >= sampleCount_;
        for (LONG k = 0; k < cttsRuns_.RunCount(); ++k) {
            if (cttsRuns_.RunSamples(k) == 0) continue;
            const LONGLONG v = cttsRuns_.Value(k);
            smallestShift_ = first ? v : std::min(smallestShift_, v);
            largestShift_ = first ? v : std::max(largestShift_, v);
            first = false;
        }
    }
    FindEndTime();
    return {};
}

void SampleTimeIndex::LimitSampleCount(LONG count) {
    if (count < 0 || count >= sampleCount_) return;
    sampleCount_ = count;
    FindEndTime();
}

void SampleTimeIndex::FindEndTime() {
    // Within a segment the last sample ends last.
    LONGLONG end = 0;
    bool any = false;
    Segment s;
    for (LONGLONG sample = 0; SegmentFrom(sample, &s); sample = s.first + s.count) {
        const LONGLONG last = Presentation(s) + s.count * s.delta;
        end = any ? std::max(end, last) : last;
        any = true;
    }
    endTime_ = any ? ToTime(end) : startOffset_;
}

LONGLONG SampleTimeIndex::ToTime(LONGLONG presentation) const {
    return startOffset_ + Mp4::ToReferenceTime(presentation, timescale_);
}

bool SampleTimeIndex::SegmentFrom(LONGLONG sample, Segment* segment) {
    if (sample >= sampleCount_ || !decode_.SeekSample(sample)) return false;
    segment->first = sample;
    segment->delta = decode_.RunSpan();
    segment->decode = decode_.StartTime() + (sample - decode_.FirstSample()) * segment->delta;
    LONGLONG end = std::min(decode_.FirstSample() + decode_.RunSamples(), sampleCount_);
    segment->offset = 0;
    if (cttsRuns_.RunCount() > 0 && composition_.SeekSample(sample)) {
        segment->offset = cttsRuns_.Value(composition_.Run());
        end = std::min(end, composition_.FirstSample() + composition_.RunSamples());
    }
    segment->count = end - sample;
    return true;
}

LONGLONG SampleTimeIndex::SampleDuration(LONG sample) {
    Segment s;
    if (sample < 0 || !SegmentFrom(sample, &s)) return 0;
    const LONGLONG at = Presentation(s);
    return ToTime(at + s.delta) - ToTime(at);
}

LONGLONG SampleTimeIndex::SampleTime(LONG sample) {
    Segment s;
    if (sample < 0 || !SegmentFrom(sample, &s)) return 0;
    return ToTime(Presentation(s));
}

LONGLONG SampleTimeIndex::LastDecodingBy(LONGLONG tick) {
    LONGLONG sample = decode_.TotalSamples() - 1;
    if (tick < decode_.EndTime()) {
        // The run found ends after tick and starts at or before it (or is the first).
        decode_.SeekTime(tick);
        sample = decode_.FirstSample();
        if (decode_.RunSpan() > 0 && tick > decode_.StartTime()) {
            sample += std::min((tick - decode_.StartTime()) / decode_.RunSpan(),
                               decode_.RunSamples() - 1);
        }
    }
    return std::clamp<LONGLONG>(sample, 0, sampleCount_ - 1);
}

SampleTimeIndex::Found SampleTimeIndex::Search(LONGLONG time) {
    Found found;
    if (time < startOffset_ || sampleCount_ == 0) return found;
    // x is at or before time exactly when x <= target.
    const LONGLONG target = Mp4::LastTickAt(time - startOffset_, timescale_);
    // A sample plays at its decoding tick plus an offset between the smallest and the
    // largest. Decoding ticks past high never start by target; every sample up to the last
    // one that decodes by low starts by it, and that one beats any sample decoding more
    // than the offset range before it.
    const LONGLONG decodeTarget = target + mediaStart_;
    const LONGLONG range = largestShift_ - smallestShift_;
    const LONGLONG high = decodeTarget - smallestShift_;
    Segment s;
    if (!SegmentFrom(LastDecodingBy(high - range), &s)) return found;
    for (LONGLONG sample = LastDecodingBy(s.decode - range);
         SegmentFrom(sample, &s) && s.decode <= high; sample = s.first + s.count) {
        const LONGLONG start = Presentation(s);
        if (start > target) continue;
        // Samples of the segment that start by target: all with a delta of 0, else a prefix.
        const LONGLONG k =
            s.delta == 0 ? s.count - 1 : std::min(s.count - 1, (target - start) / s.delta);
        const LONGLONG latestStart = start + (s.delta == 0 ? 0 : k * s.delta);
        if (found.latest < 0 || latestStart > found.latestStart) {
            found.latest = s.delta == 0 ? s.first : s.first + k;
            found.latestStart = latestStart;
        }
        found.last = std::max(found.last, s.first + k);
    }
    return found;
}

LONG SampleTimeIndex::SampleForTime(LONGLONG time) {
    if (time >= endTime_) return 0;
    const Found found = Search(time);
    return found.latest < 0 ? 0 : static_cast<LONG>(found.latest);
}

LONG SampleTimeIndex::LastSampleBy(LONGLONG time) {
    if (time >= endTime_) return static_cast<LONG>(sampleCount_ - 1);
    return static_cast<LONG>(Search(time).last);
}

}  // namespace Demux
