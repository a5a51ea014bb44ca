// Makes a recording recoverable while it is written: before a track is given more than the
// policy's interval of media that no checkpoint covers, the movie writer closes its mdat and
// this writer appends a `free` box holding what each track indexed since the previous one,
// so that the image up to that box can be given a moov.
#pragma once

#include <memory>
#include <vector>

#include "mp4base/atom_writer.h"
#include "mp4base/reference_time.h"
#include "mp4writer/track_writer.h"

namespace Muxer {

// Where stored bytes are made durable: the output pin commits the downstream stream.
class StoreCommitter {
  public:
    // Hands every byte written so far to the stream (the root holds some back to write
    // them in large pieces), so that a crash of the process keeps them.
    [[nodiscard]] virtual HRESULT WriteThrough() = 0;
    // WriteThrough on a thread of the store's while the caller goes on. Returns the
    // failure of the writes before.
    [[nodiscard]] virtual HRESULT StartWriteThrough() = 0;
    // How many of the write-throughs started are not in the stream yet (they complete in
    // the order started); with `waitForOne`, after waiting until the oldest of them is.
    // *failure: a failure of the writes waited for.
    virtual size_t PendingWriteThroughs(bool waitForOne, HRESULT* failure) = 0;
    // Writes through, then makes the stored bytes durable.
    [[nodiscard]] virtual HRESULT CommitStore() = 0;

  protected:
    ~StoreCommitter() = default;
};

struct CheckpointPolicy {
    static constexpr REFERENCE_TIME kDefaultInterval = Mp4::kUnitsPerSecond;
    REFERENCE_TIME interval = kDefaultInterval;  // 0: no checkpoints
    // Commit the stored bytes before each checkpoint box and after it; without it the box
    // and what it names are only written through to the stream.
    bool sync = false;
    // How much earlier than the interval demands a track asks for its checkpoint. A host
    // whose queues may reach the interval past the uncovered media (the muxer's) sets it:
    // they then still hold samples while their producer, held back until the checkpoint,
    // wakes up.
    REFERENCE_TIME slack = 0;
    // The most media of a track a kill may lose (0: the interval). Checkpoints still come
    // at the interval at least; written behind, often enough that two of them fit in it.
    REFERENCE_TIME loss = 0;
    // A checkpoint written behind is waited for when the next one is made, so that what a
    // kill loses is never more than the last checkpoint's media and what came since. A host whose
    // queues take no more than the interval past where a kill's loss begins
    // (TrackWriter::UncoveredFrom) may clear it: it then calls MovieWriter::KeepCheckpoints before
    // it waits for more input.
    bool waitAtNext = true;
};

class CheckpointWriter {
  public:
    // `store` may be null when nothing is to be committed.
    CheckpointWriter(const CheckpointPolicy& policy, StoreCommitter* store)
        : policy_(policy), store_(store) {}

    const CheckpointPolicy& Policy() const { return policy_; }
    // Whether a checkpoint's bytes are written on the store's thread while the recording goes
    // on, rather than before Write returns: always, unless each one is committed. A
    // checkpoint written so counts as kept only once its write is done.
    bool WritesBehind() const { return store_ != nullptr && !policy_.sync; }
    // The most media of a track one checkpoint covers. Written behind, the checkpoint before
    // it is not yet known to be kept, so two of them make the most a kill may lose.
    REFERENCE_TIME TrackBudget() const;
    // Appends the checkpoint of every track's journal at the end of `root`; the first failure.
    [[nodiscard]] HRESULT Write(Mp4::AtomWriter& root,
                                const std::vector<std::shared_ptr<TrackWriter>>& tracks);
    // How many of the checkpoints written behind are not in the file yet; with
    // `waitForOne`, after waiting until the oldest of them is (*failure: of that wait).
    size_t Pending(bool waitForOne, HRESULT* failure) {
        *failure = S_OK;
        return WritesBehind() ? store_->PendingWriteThroughs(waitForOne, failure) : 0;
    }

  private:
    HRESULT Commit();

    CheckpointPolicy policy_;
    StoreCommitter* store_;
    DWORD sequence_ = 0;
    Mp4::CheckpointCarry carry_;
};

}  // namespace Muxer
