// The media of one track that no checkpoint covers yet: what a kill of the process would
// lose of it. It runs from the earliest start given since the last checkpoint to the latest
// stop given at all (a B-picture given after the checkpoint is shown before the picture
// that the checkpoint covered), widened by how far the track's starts have been seen to go
// back, since samples still to come may start that much before the latest one.
//
// A checkpoint may be written after it is made: until it is known to be in the file, what
// it covers is still what a kill would lose.
#pragma once

#include <deque>
#include <optional>

#include "platform/wintypes.h"

namespace Muxer {

class UncoveredSpan {
  public:
    // Whether giving a sample of these times would take the span, with room for one more
    // sample as long as the longest seen, past `interval`: the next sample may be received
    // before the checkpoint it then asks for is written. What is covered counts for its
    // latest stop and latest start only.
    [[nodiscard]] bool WouldExceed(REFERENCE_TIME start, REFERENCE_TIME stop,
                                   REFERENCE_TIME interval) const;
    // Whether anything given is still uncovered.
    bool Any() const { return any_; }
    // Where the media a checkpoint would have to cover begins, samples still to come
    // included: the earliest uncovered start less the reordering depth. Only while Any().
    REFERENCE_TIME From() const { return earliest_ - reorder_; }
    // Where the media a kill would lose begins: where the media of the oldest checkpoint
    // not yet kept begins, else From(). False when there is none of either.
    bool LossFrom(REFERENCE_TIME* from) const;
    void Add(REFERENCE_TIME start, REFERENCE_TIME stop);
    // A checkpoint covered everything given; it counts for the loss until Kept().
    void Covered();
    // The oldest `count` checkpoints not yet kept are in the file.
    void Kept(size_t count);

  private:
    bool any_ = false;
    // Per checkpoint not yet kept, oldest first: From() when it was made, if it covered any
    // of this track.
    std::deque<std::optional<REFERENCE_TIME>> unkept_;
    bool seen_ = false;
    REFERENCE_TIME earliest_ = 0;     // since the last checkpoint
    REFERENCE_TIME latestStop_ = 0;   // of everything given
    REFERENCE_TIME latestStart_ = 0;  // of everything given
    REFERENCE_TIME reorder_ = 0;      // the furthest a start went back behind the latest
    REFERENCE_TIME longest_ = 0;      // the longest sample given
};

}  // namespace Muxer
