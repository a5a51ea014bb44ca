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
    return latest - earliest + reorder + longest > interval;
}

bool UncoveredSpan::LossFrom(REFERENCE_TIME* from) const {
    if (unkept_) {
        *from = unkeptFrom_;
        return true;
    }
    if (any_) *from = From();
    return any_;
}

void UncoveredSpan::Covered() {
    // An earlier checkpoint not yet kept begins earlier still.
    if (any_ && !unkept_) {
        unkept_ = true;
        unkeptFrom_ = From();
    }
    any_ = false;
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
