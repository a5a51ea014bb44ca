#include "mp4writer/sample_time_table.h"

#include <algorithm>
#include <utility>

#include "mp4base/box_payload.h"
#include "mp4base/reference_time.h"

namespace Muxer {

namespace {

constexpr LONGLONG kMaxField32 = 0xFFFFFFFFLL;
constexpr LONGLONG kMinSigned32 = -0x80000000LL;
constexpr LONGLONG kMaxSigned32 = 0x7FFFFFFFLL;

// Closes the open run of a run-length table into its (count, value) pairs.
void CloseRun(BlockTable& table, LONG runCount, LONGLONG value) {
    if (runCount == 0) return;
    table.Append(static_cast<DWORD>(runCount));
    table.Append(static_cast<DWORD>(value));
}

void WritePairs(Mp4::Atom& stbl, DWORD type, DWORD versionAndFlags, const BlockTable& pairs) {
    Mp4::AtomPtr box = stbl.CreateChild(type);
    Mp4::BoxPayload header;
    header.U32(versionAndFlags).U32(static_cast<DWORD>(pairs.Count() / 2));  // entry count
    box->Write(header);
    pairs.Write(*box);
    box->Close();
}

}  // namespace

LONGLONG SampleTimeTable::Convert(REFERENCE_TIME t) const {
    return Mp4::ToTimescale(t, timescale_);
}

void SampleTimeTable::Add(REFERENCE_TIME start, REFERENCE_TIME stop, bool sync) {
    if (sync && !hasShownStart_) {
        shownStart_ = start;
        hasShownStart_ = true;
    }
    if (sampleCount_ == 0) {
        firstStart_ = start;
        latestStart_ = start;
        endTime_ = stop;
        hasFirstStart_ = true;
    } else {
        reordered_ = reordered_ || start < latestStart_;
        firstStart_ = std::min(firstStart_, start);
        latestStart_ = std::max(latestStart_, start);
        endTime_ = std::max(endTime_, stop);
    }
    starts_.push_back(start);
    ++sampleCount_;
}

REFERENCE_TIME SampleTimeTable::EndTime() const {
    if (packed_ || sampleCount_ < 2 || endTime_ > latestStart_) return endTime_;
    return latestStart_ + (latestStart_ - firstStart_) / (sampleCount_ - 1);
}

void SampleTimeTable::Step(LONGLONG delta, LONG count) {
    // A sample cannot last less than nothing; stts deltas are unsigned 32-bit fields.
    if (delta < 0) delta = 1;
    delta = std::min(delta, kMaxField32);
    if (runCount_ != 0 && delta == currentDelta_) {
        runCount_ += count;
        return;
    }
    CloseRun(stts_, runCount_, currentDelta_);
    currentDelta_ = delta;
    runCount_ = count;
}

void SampleTimeTable::Offset(LONGLONG offset) {
    // Presentation minus decoding time; negative for pictures shown before they decode.
    offset = std::clamp(offset, kMinSigned32, kMaxSigned32);
    negativeOffset_ = negativeOffset_ || offset < 0;
    if (cttsRunCount_ != 0 && offset == currentOffset_) {
        ++cttsRunCount_;
        return;
    }
    CloseRun(ctts_, cttsRunCount_, currentOffset_);
    currentOffset_ = offset;
    cttsRunCount_ = 1;
}

void SampleTimeTable::SetFirstStart(REFERENCE_TIME start) {
    firstStart_ = start;
    hasFirstStart_ = true;
}

void SampleTimeTable::AddUnits(LONG n) {
    packed_ = true;
    if (!hasFirstStart_) SetFirstStart(0);
    Step(1, n);
    sampleCount_ += n;
    // The sound plays from its first start for as many blocks as it holds.
    endTime_ = firstStart_ + Mp4::ToReferenceTime(sampleCount_, timescale_);
}

void SampleTimeTable::Shift(REFERENCE_TIME movieStart) {
    if (sampleCount_ == 0) return;  // an empty track keeps its end of 0
    firstStart_ -= movieStart;
    shownStart_ -= movieStart;
    latestStart_ -= movieStart;
    endTime_ -= movieStart;
    for (REFERENCE_TIME& start : starts_) start -= movieStart;
}

void SampleTimeTable::WriteEditList(Mp4::Atom& trak, LONG movieTimescale) const {
    if (!hasFirstStart_) return;
    // A late track waits through an empty edit; media shown from after its first sample
    // (a start before the movie's, pictures before the first sync sample) is skipped to
    // through the media time, in the track's timescale (8.6.6).
    const REFERENCE_TIME shown = std::max<REFERENCE_TIME>(FirstStart(), 0);
    const bool late = shown > 0;
    const LONGLONG skipped = packed_ ? Convert(shown - firstStart_)
                                     : std::max<LONGLONG>(0, Convert(shown) - Convert(firstStart_));
    if (!late && skipped == 0) return;
    const LONGLONG delay = Mp4::ToTimescale(shown, movieTimescale);
    const LONGLONG media =
        std::max<LONGLONG>(0, Mp4::ToTimescale(EndTime() - shown, movieTimescale));
    const bool wide = delay > kMaxField32 || media > kMaxField32 || skipped > kMaxSigned32;
    Mp4::AtomPtr edts = trak.CreateChild(Mp4::BoxType("edts"));
    Mp4::AtomPtr elst = edts->CreateChild(Mp4::BoxType("elst"));
    Mp4::BoxPayload payload;
    payload.U32(wide ? 0x01000000 : 0).U32(late ? 2 : 1);  // version, flags; entry count
    std::vector<std::pair<LONGLONG, LONGLONG>> edits;      // segment duration, media time
    if (late) edits.emplace_back(delay, -1);               // the empty edit
    edits.emplace_back(media, skipped);
    for (const auto& [segment, mediaTime] : edits) {
        if (wide) {
            payload.U64(static_cast<ULONGLONG>(segment)).U64(static_cast<ULONGLONG>(mediaTime));
        } else {
            payload.U32(static_cast<DWORD>(segment)).U32(static_cast<DWORD>(mediaTime));
        }
        payload.U32(0x00010000);  // media rate 1.0
    }
    elst->Write(payload);
    elst->Close();
    edts->Close();
}

REFERENCE_TIME SampleTimeTable::MediaDuration() const {
    return firstStart_ < 0 ? EndTime() - firstStart_ : EndTime();
}

void SampleTimeTable::Write(Mp4::Atom& stbl) {
    if (sampleCount_ <= 0) return;
    if (!packed_) {
        std::vector<LONGLONG> shown(starts_.size());
        std::transform(starts_.begin(), starts_.end(), shown.begin(),
                       [this](REFERENCE_TIME t) { return Convert(t); });
        std::vector<LONGLONG> decoded = shown;
        if (reordered_) std::sort(decoded.begin(), decoded.end());
        // Each sample lasts until the next decodes; the last until the track's end (a unit
        // if it ends before), so that stts counts what stsz counts.
        for (size_t i = 0; i + 1 < decoded.size(); ++i) Step(decoded[i + 1] - decoded[i]);
        Step(Convert(EndTime()) - decoded.back());
        if (reordered_)
            for (size_t i = 0; i < shown.size(); ++i) Offset(shown[i] - decoded[i]);
        starts_.clear();
        starts_.shrink_to_fit();
    }
    CloseRun(stts_, runCount_, currentDelta_);
    runCount_ = 0;
    WritePairs(stbl, Mp4::BoxType("stts"), 0, stts_);
    if (!reordered_) return;
    CloseRun(ctts_, cttsRunCount_, currentOffset_);
    cttsRunCount_ = 0;
    // Signed offsets need version 1 (8.6.1.3); files with none keep version 0.
    WritePairs(stbl, Mp4::BoxType("ctts"), negativeOffset_ ? 0x01000000 : 0, ctts_);
}

}  // namespace Muxer
