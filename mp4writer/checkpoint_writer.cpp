#include "mp4writer/checkpoint_writer.h"

#include <algorithm>

#include "mp4base/box_payload.h"
#include "mp4base/first_failure.h"

namespace Muxer {

HRESULT CheckpointWriter::Commit() {
    if (store_ == nullptr) return S_OK;
    return policy_.sync ? store_->CommitStore() : store_->StartWriteThrough();
}

REFERENCE_TIME CheckpointWriter::TrackBudget() const {
    const REFERENCE_TIME spacing = policy_.interval - policy_.slack;
    const REFERENCE_TIME loss =
        (policy_.loss > 0 ? policy_.loss : policy_.interval) - policy_.slack;
    return WritesBehind() ? std::min(spacing, loss / 2) : spacing;
}

HRESULT CheckpointWriter::Write(Mp4::AtomWriter& root,
                                const std::vector<std::shared_ptr<TrackWriter>>& tracks) {
    Mp4::FirstFailure failure;
    // The samples the record points to are durable before the record can be.
    if (policy_.sync) failure.Note(Commit());
    Mp4::Checkpoint checkpoint;
    checkpoint.sequence = ++sequence_;
    checkpoint.trackCount = static_cast<DWORD>(tracks.size());
    for (const auto& track : tracks) {
        Mp4::CheckpointTrack taken = track->TakeJournal();
        if (taken.description || !taken.entries.empty())
            checkpoint.tracks.push_back(std::move(taken));
    }
    const std::vector<BYTE> record = Mp4::EncodeCheckpoint(checkpoint, &carry_);
    // Header and record in one write, so that a box of the right size is never followed by
    // anything but its record (a crash inside a write can still cut it short).
    Mp4::BoxPayload box;
    box.U32(static_cast<DWORD>(8 + record.size())).U32(Mp4::BoxType("free")).Bytes(record);
    failure.Note(box.AppendTo(root));
    failure.Note(Commit());
    return failure.Result();
}

}  // namespace Muxer
