// The media of one track that no checkpoint covers yet: what a kill of the process would
// lose of it. It runs from the earliest start given since the last checkpoint to the latest
// stop given at all (a B-picture given after the checkpoint is shown before the picture
// that the checkpoint covered), widened by how far the track's starts have been seen to go
// back, since samples still to come may start that much before the latest one.
//
// A checkpoint may be written after it is made: until it is known to be in the file, what
// it covers is still what a kill would lose.
#pragma once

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
    // Where the media a kill would lose begins: From(), or where the media of a checkpoint
    // not yet kept begins. False when there is none of either.
    bool LossFrom(REFERENCE_TIME* from) const;
    void Add(REFERENCE_TIME start, REFERENCE_TIME stop);
    // A checkpoint covered everything given; it counts for the loss once Kept().
    void Covered();
    // Every checkpoint made so far is in the file.
    void Kept() { unkept_ = false; }

  private:
    bool any_ = false;
    bool unkept_ = false;
    REFERENCE_TIME unkeptFrom_ = 0;  // From() when the checkpoint not yet kept was made
    bool seen_ = false;
    REFERENCE_TIME earliest_ = 0;     // since the last checkpoint
    REFERENCE_TIME latestStop_ = 0;   // of everything given
    REFERENCE_TIME latestStart_ = 0;  // of everything given
    REFERENCE_TIME reorder_ = 0;      // the furthest a start went back behind the latest
    REFERENCE_TIME longest_ = 0;      // the longest sample given
};

}  // namespace Muxer
