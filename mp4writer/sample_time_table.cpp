#include "mp4writer/sample_time_table.h"

#include <algorithm>

#include "mp4writer/box_payload.h"
#include "mp4writer/media_time.h"

namespace Muxer {

namespace {

constexpr LONGLONG kMaxField32 = 0xFFFFFFFFLL;

// Closes the open run of a run-length table into its (count, value) pairs.
void CloseRun(BlockTable& table, LONG runCount, LONGLONG value) {
    if (runCount == 0) return;
    table.Append(static_cast<DWORD>(runCount));
    table.Append(static_cast<DWORD>(value));
}

HRESULT WritePairs(Atom& stbl, DWORD type, const BlockTable& pairs) {
    AtomPtr box = stbl.CreateChild(type);
    BoxPayload header;
    header.U32(0).U32(static_cast<DWORD>(pairs.Count() / 2));  // version, flags; entry count
    HRESULT hr = header.AppendTo(*box);
    if (SUCCEEDED(hr)) hr = pairs.Write(*box);
    HRESULT closed = box->Close();
    return FAILED(hr) ? hr : closed;
}

}  // namespace

LONGLONG SampleTimeTable::Convert(REFERENCE_TIME t) const {
    return ToTimescale(t, timescale_);
}

void SampleTimeTable::Add(REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (!analysed_ && heldCount_ < kHeld) {
        if (heldCount_ == 0) {
            spanSum_ = 0;
            // Known from the first sample on, so that a short track takes part in the movie's
            // start like any other; the analysis confirms it.
            firstStart_ = start;
            hasFirstStart_ = true;
        }
        spanSum_ += stop - start;
        heldStarts_[heldCount_] = start;
        heldStops_[heldCount_] = stop;
        ++heldCount_;
        lastStart_ = start;
        lastStop_ = stop;
        endTime_ = heldCount_ == 1 ? stop : std::max(endTime_, stop);
        ++sampleCount_;
        return;
    }
    if (!analysed_) Analyse();
    if (reordered_) {
        ReorderedStep(start, stop);
    } else {
        OrderedStep(Convert(start) - decodeTime_);
    }
    ++sampleCount_;
    lastStop_ = stop;
    lastStart_ = start;
    endTime_ = std::max(endTime_, stop);
}

void SampleTimeTable::Analyse() {
    analysed_ = true;
    const LONG n = heldCount_;
    useFrameDuration_ = spanSum_ / n < kShortestFrame;
    REFERENCE_TIME smallestGap = 0;
    for (LONG i = 1; i < n; ++i) {
        if (heldStarts_[i] < heldStarts_[i - 1]) {
            reordered_ = true;
            continue;
        }
        const REFERENCE_TIME gap = heldStarts_[i] - heldStarts_[i - 1];
        if (gap > kShortestFrame && (smallestGap == 0 || gap < smallestGap)) smallestGap = gap;
    }
    firstStart_ = heldStarts_[0];
    hasFirstStart_ = true;
    if (smallestGap != 0) frameDuration_ = smallestGap;
    decodeTime_ = Convert(heldStarts_[0]);
    if (reordered_) {
        decodeClock_ = heldStarts_[0];
        for (LONG i = 0; i < n; ++i) ReorderedStep(heldStarts_[i], heldStops_[i]);
    } else {
        for (LONG i = 1; i < n; ++i) OrderedStep(Convert(heldStarts_[i]) - decodeTime_);
    }
}

void SampleTimeTable::OrderedStep(LONGLONG delta, LONG count) {
    // A sample cannot last less than nothing; stts deltas are unsigned 32-bit fields.
    if (delta < 0) delta = 1;
    delta = std::min(delta, kMaxField32);
    if (runCount_ == 0) {
        currentDelta_ = delta;
        runCount_ = count;
    } else if (delta == currentDelta_) {
        runCount_ += count;
    } else {
        CloseRun(stts_, runCount_, currentDelta_);
        currentDelta_ = delta;
        runCount_ = count;
    }
    sttsSampleCount_ += count;
    decodeTime_ += delta * count;
}

void SampleTimeTable::ReorderedStep(REFERENCE_TIME start, REFERENCE_TIME stop) {
    const REFERENCE_TIME duration = useFrameDuration_ ? frameDuration_ : stop - start;
    const LONGLONG previousDecodeTime = decodeTime_;
    decodeClock_ += duration;
    OrderedStep(Convert(decodeClock_) - previousDecodeTime);
    // Presentation minus decoding time; negative for pictures shown before they decode.
    const LONG offset = static_cast<LONG>(Convert(start) - previousDecodeTime);
    if (cttsRunCount_ == 0) {
        currentOffset_ = offset;
        cttsRunCount_ = 1;
    } else if (offset == currentOffset_) {
        ++cttsRunCount_;
    } else {
        CloseRun(ctts_, cttsRunCount_, currentOffset_);
        currentOffset_ = offset;
        cttsRunCount_ = 1;
    }
    ++cttsSampleCount_;
}

void SampleTimeTable::SetFirstStart(REFERENCE_TIME start) {
    firstStart_ = start;
    hasFirstStart_ = true;
}

void SampleTimeTable::AddUnits(LONG n) {
    packed_ = true;
    if (!hasFirstStart_) SetFirstStart(0);
    OrderedStep(1, n);
    sampleCount_ += n;
    // The sound plays from its first start for as many blocks as it holds.
    lastStop_ = firstStart_ + FromTimescale(sampleCount_, timescale_);
    endTime_ = lastStop_;
}

void SampleTimeTable::Shift(REFERENCE_TIME movieStart) {
    if (sampleCount_ == 0) return;  // an empty track keeps its end of 0
    firstStart_ -= movieStart;
    lastStart_ -= movieStart;
    lastStop_ -= movieStart;
    endTime_ -= movieStart;
    if (!analysed_ && heldCount_ > 0) {
        // The analysis at Write derives the decoding times from these.
        for (LONG i = 0; i < heldCount_; ++i) {
            heldStarts_[i] -= movieStart;
            heldStops_[i] -= movieStart;
        }
        return;
    }
    decodeClock_ -= movieStart;
    decodeTime_ -= Convert(movieStart);
}

HRESULT SampleTimeTable::WriteEditList(Atom& trak, LONG movieTimescale) const {
    if (!hasFirstStart_ || firstStart_ <= 0) return S_OK;
    const LONGLONG delay = ToTimescale(firstStart_, movieTimescale);
    const LONGLONG media =
        std::max<LONGLONG>(0, ToTimescale(endTime_ - firstStart_, movieTimescale));
    // Version 1 only when a segment duration does not fit 32 bits (8.6.6).
    const bool wide = delay > kMaxField32 || media > kMaxField32;
    AtomPtr edts = trak.CreateChild(BoxType("edts"));
    AtomPtr elst = edts->CreateChild(BoxType("elst"));
    BoxPayload payload;
    payload.U32(wide ? 0x01000000 : 0).U32(2);               // version, flags; entry count
    const LONGLONG edits[2][2] = {{delay, -1}, {media, 0}};  // empty edit, then the media
    for (const auto& edit : edits) {
        if (wide) {
            payload.U64(static_cast<ULONGLONG>(edit[0])).U64(static_cast<ULONGLONG>(edit[1]));
        } else {
            payload.U32(static_cast<DWORD>(edit[0])).U32(static_cast<DWORD>(edit[1]));
        }
        payload.U32(0x00010000);  // media rate 1.0
    }
    HRESULT hr = payload.AppendTo(*elst);
    HRESULT closedElst = elst->Close();
    HRESULT closedEdts = edts->Close();
    if (FAILED(hr)) return hr;
    return FAILED(closedElst) ? closedElst : closedEdts;
}

HRESULT SampleTimeTable::Write(Atom& stbl) {
    if (!analysed_ && heldCount_ > 0) Analyse();
    if (sampleCount_ <= 0) return S_OK;
    // In presentation order the last sample still waits for its duration; it always gets
    // one, so that stts counts as many samples as stsz.
    if (!reordered_ && !packed_) OrderedStep(Convert(lastStop_) - decodeTime_);
    CloseRun(stts_, runCount_, currentDelta_);
    runCount_ = 0;
    HRESULT hr = WritePairs(stbl, BoxType("stts"), stts_);
    if (FAILED(hr) || !reordered_) return hr;
    CloseRun(ctts_, cttsRunCount_, currentOffset_);
    cttsRunCount_ = 0;
    return WritePairs(stbl, BoxType("ctts"), ctts_);
}

}  // namespace Muxer
