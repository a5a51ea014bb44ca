/*
 * Keeps the extremes of one track's sample times, plus a queue with one entry per checkpoint.
 * WouldExceed works out what Add would store without storing it, so the two must change together.
 * Covered moves the current start into the queue, and Kept later drops entries from its front.
 */
#include "mp4writer/uncovered_span.h"

#include <algorithm>

namespace Muxer {

bool UncoveredSpan::WouldExceed(REFERENCE_TIME start, REFERENCE_TIME stop,
                                REFERENCE_TIME interval) const {
    const REFERENCE_TIME earliest = any_ ? std::min(earliest_, start) : start;
    const REFERENCE_TIME latest = seen_ ? std::max(latestStop_, stop) : stop;
    const REFERENCE_TIME reorder =
        seen_ && start < latestStart_ ? std::max(reorder_, latestStart_ - start) : reorder_;
    const REFERENCE_TIME longest = std::max(longest_, stop - start);
    // With 0 to 400 uncovered, latest start 300 and longest 100, a sample 200 to 300 gives 400 +
    // 100 + 100 = 600.
    return latest - earliest + reorder + longest > interval;
}

bool UncoveredSpan::LossFrom(REFERENCE_TIME* from) const {
    for (const std::optional<REFERENCE_TIME>& checkpoint : unkept_) {
        if (checkpoint) {
            *from = *checkpoint;
            return true;
        }
    }
    if (any_) *from = From();
    return any_;
}

void UncoveredSpan::Covered() {
    // A checkpoint without media of this track still takes an entry, which keeps Kept's count
    // aligned; LossFrom skips it.
    unkept_.push_back(any_ ? std::optional<REFERENCE_TIME>(From()) : std::nullopt);
    any_ = false;
}

void UncoveredSpan::Kept(size_t count) {
    unkept_.erase(unkept_.begin(), unkept_.begin() + std::min(count, unkept_.size()));
}

void UncoveredSpan::Add(REFERENCE_TIME start, REFERENCE_TIME stop) {
    if (seen_ && start < latestStart_) reorder_ = std::max(reorder_, latestStart_ - start);
    earliest_ = any_ ? std::min(earliest_, start) : start;
    latestStop_ = seen_ ? std::max(latestStop_, stop) : stop;
    latestStart_ = seen_ ? std::max(latestStart_, start) : start;
    longest_ = std::max(longest_, stop - start);
    any_ = true;
    seen_ = true;
}

}  // namespace Muxer
