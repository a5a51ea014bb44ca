// Finds the run of a run-length sample table (stts, ctts, stsc) that holds a given sample or
// time, reading the table in place. A cursor remembers the last run found, so lookups that
// move forward cost O(1) amortised; checkpoints every kStride runs (first sample and start
// time of the run) bound any other lookup to a binary search plus at most kStride steps.
//
// Table gives RunCount(), RunSamples(k) (samples in run k, 0 or more) and RunSpan(k) (time
// per sample, 0 or more). A cursor is mutable state: one thread at a time may use it.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/wintypes.h"

namespace Demux {

// Sample counts and times beyond this are refused, so that sums of them never overflow.
inline constexpr LONGLONG kTableLimit = 1LL << 60;

template <class Table>
class RunCursor {
  public:
    static constexpr LONG kStride = 64;
    static constexpr LONGLONG kLimit = kTableLimit;

    // Walks the whole table once; false when its sample total or its time leaves kLimit.
    [[nodiscard]] bool Open(const Table& table, LONGLONG startTime) {
        table_ = &table;
        checkpoints_.clear();
        LONGLONG first = 0;
        LONGLONG time = startTime;
        for (LONG k = 0; k < table.RunCount(); ++k) {
            if (k % kStride == 0) checkpoints_.push_back({first, time});
            LONGLONG samples = table.RunSamples(k);
            LONGLONG span = table.RunSpan(k);
            if (samples > kLimit - first) return false;
            if (span != 0 && samples > (kLimit - time) / span) return false;
            first += samples;
            time += samples * span;
        }
        totalSamples_ = first;
        endTime_ = time;
        MoveTo(0, 0, startTime);
        return true;
    }

    LONGLONG TotalSamples() const { return totalSamples_; }
    LONGLONG EndTime() const { return endTime_; }

    LONG Run() const { return run_; }
    LONGLONG FirstSample() const { return first_; }
    LONGLONG StartTime() const { return time_; }
    LONGLONG RunSamples() const { return table_->RunSamples(run_); }
    LONGLONG RunSpan() const { return table_->RunSpan(run_); }
    LONGLONG EndOfRun() const { return time_ + RunSamples() * RunSpan(); }

    // Moves to the run that holds sample; false (cursor unchanged) when no run does.
    [[nodiscard]] bool SeekSample(LONGLONG sample) {
        if (sample < 0 || sample >= totalSamples_) return false;
        if (sample >= first_ && sample < first_ + RunSamples()) return true;
        if (sample >= first_ && Next() && sample < first_ + RunSamples()) return true;
        auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), sample,
                                      [](LONGLONG s, const Checkpoint& c) { return s < c.first; });
        JumpTo(after - checkpoints_.begin() - 1);
        while (sample >= first_ + RunSamples()) Next();
        return true;
    }

    // Moves to the first run that ends after time (the last run when none does).
    void SeekTime(LONGLONG time) {
        if (table_->RunCount() == 0) return;
        auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), time,
                                      [](LONGLONG t, const Checkpoint& c) { return t < c.time; });
        JumpTo(after == checkpoints_.begin() ? 0 : after - checkpoints_.begin() - 1);
        while (EndOfRun() <= time && Next()) {
        }
    }

    // Moves one run on; false (cursor unchanged) at the last run.
    bool Next() {
        if (run_ + 1 >= table_->RunCount()) return false;
        MoveTo(run_ + 1, first_ + RunSamples(), EndOfRun());
        return true;
    }

  private:
    struct Checkpoint {
        LONGLONG first;
        LONGLONG time;
    };

    void JumpTo(ptrdiff_t checkpoint) {
        const Checkpoint& c = checkpoints_[static_cast<size_t>(checkpoint)];
        MoveTo(static_cast<LONG>(checkpoint * kStride), c.first, c.time);
    }
    void MoveTo(LONG run, LONGLONG first, LONGLONG time) {
        run_ = run;
        first_ = first;
        time_ = time;
    }

    const Table* table_ = nullptr;
    std::vector<Checkpoint> checkpoints_;
    LONGLONG totalSamples_ = 0;
    LONGLONG endTime_ = 0;
    LONG run_ = 0;
    LONGLONG first_ = 0;
    LONGLONG time_ = 0;
};

}  // namespace Demux
