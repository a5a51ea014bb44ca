#include "mp4writer/movie_writer.h"

#include <algorithm>

#include "mp4base/box_payload.h"
#include "mp4writer/movie_boxes.h"

namespace Muxer {

TrackWriter* MovieWriter::AddTrack(std::shared_ptr<TypeHandler> handler) {
    if (!handler) return nullptr;
    CAutoLock lock(&movieLock_);
    tracks_.push_back(
        std::make_shared<TrackWriter>(this, static_cast<LONG>(tracks_.size()), std::move(handler)));
    if (checkpoints_) tracks_.back()->KeepJournal(checkpoints_->TrackBudget());
    return tracks_.back().get();
}

void MovieWriter::UseCheckpoints(const CheckpointPolicy& policy, StoreCommitter* store) {
    CAutoLock lock(&movieLock_);
    if (policy.interval > 0) checkpoints_ = std::make_unique<CheckpointWriter>(policy, store);
}

REFERENCE_TIME MovieWriter::MaxChunkDuration() {
    CAutoLock lock(&rateLock_);
    return maxChunkDuration_;
}

void MovieWriter::UpdateRate(LONG trackIndex, LONG bitsPerSecond) {
    CAutoLock lock(&rateLock_);
    if (trackIndex < 0) return;
    if (peakRates_.size() <= static_cast<size_t>(trackIndex)) peakRates_.resize(trackIndex + 1, 0);
    if (bitsPerSecond <= peakRates_[trackIndex]) return;
    peakRates_[trackIndex] = bitsPerSecond;
    LONGLONG sum = 0;  // 64-bit: several tracks near the 32-bit peak must not wrap
    for (LONG peak : peakRates_) sum += peak;
    maxChunkDuration_ = std::min(maxChunkDuration_, kChunkBitTime / sum);
}

int MovieWriter::NextTrack(bool live) {
    int winner = -1;
    REFERENCE_TIME winnerStart = 0;
    bool waiting = false;
    bool finished = false;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const TrackWriter::QueueState state = tracks_[i]->Queue();
        if (state.pending) {
            if (winner < 0 || state.nextStart < winnerStart) {
                winner = static_cast<int>(i);
                winnerStart = state.nextStart;
            }
        } else if (state.finished) {
            finished = true;
        } else {
            waiting = true;
        }
    }
    // A live track with nothing queued holds everything back, unless one has finished.
    if (live && waiting && !finished) return -1;
    return winner;
}

void MovieWriter::Interleave() {
    CAutoLock lock(&movieLock_);
    if (stopping_) return;
    for (int next = NextTrack(true); next >= 0; next = NextTrack(true)) WriteNextChunk(next);
}

void MovieWriter::SetStopping() {
    CAutoLock lock(&movieLock_);
    stopping_ = true;
}

void MovieWriter::FlushAll() {
    CAutoLock lock(&movieLock_);
    for (int next = NextTrack(false); next >= 0; next = NextTrack(false)) WriteNextChunk(next);
}

HRESULT MovieWriter::FirstError() {
    CAutoLock lock(&movieLock_);
    return firstError_.Result();
}

bool MovieWriter::AnyBlockIndexed() const {
    return std::any_of(tracks_.begin(), tracks_.end(),
                       [](const auto& track) { return track->Handler()->IsBlockIndexed(); });
}

void MovieWriter::CloseMediaData() {
    if (!mediaData_) return;
    mediaData_->Close();
    firstError_.Note(mediaData_->Result());
    mediaData_.reset();
}

void MovieWriter::WriteNextChunk(size_t track) {
    if (mediaData_ && mediaData_->Length() >= kMaxMediaDataBytes) {
        // Keeps every mdat within its 32-bit size field; chunks never straddle two.
        CloseMediaData();
    }
    if (!mediaData_) {
        if (!fileTypeWritten_) {
            firstError_.Note(WriteFileTypeBox(*root_, AnyBlockIndexed()));
            fileTypeWritten_ = true;
        }
        mediaData_ = std::make_shared<Mp4::Atom>(root_, root_->Length(), Mp4::BoxType("mdat"));
    }
    tracks_[track]->WritePendingChunk(*mediaData_);
    // Heard at once, so that the muxer can stop a recording whose file no longer grows.
    firstError_.Note(mediaData_->Result());
}

// Every sample the tracks hold goes into the file first, the chunks still being gathered
// too: a crash then costs only what arrives after the checkpoint. The mdat is closed
// before the record, so that the image up to the checkpoint is whole boxes.
void MovieWriter::WriteCheckpoint() {
    CAutoLock lock(&movieLock_);
    if (stopping_ || !checkpoints_) return;
    WriteCheckpointLocked();
}

bool MovieWriter::KeepCheckpoints(bool wait, size_t* unkept) {
    if (unkept_.load() == 0) {
        *unkept = 0;
        return false;
    }
    CAutoLock lock(&movieLock_);
    const bool kept = unkept_ > 0 && KeepCheckpointsLocked(wait);
    *unkept = unkept_;
    return kept;
}

// A checkpoint written behind counts as kept only once it is in the file (a failure to
// write it is the recording's anyway). The newest ones are those still being written;
// one whose write never started is as kept as it will be.
bool MovieWriter::KeepCheckpointsLocked(bool waitForOne) {
    HRESULT failure = S_OK;
    const size_t pending = std::min(checkpoints_->Pending(waitForOne, &failure), unkept_.load());
    firstError_.Note(failure);
    const size_t kept = unkept_ - pending;
    if (kept == 0) return false;
    for (const auto& track : tracks_) track->CheckpointsKept(kept);
    unkept_ = pending;
    return true;
}

void MovieWriter::WriteCheckpointLocked() {
    if (checkpoints_->Policy().waitAtNext) {
        while (unkept_ > 0) KeepCheckpointsLocked(true);
    } else if (unkept_ > 0) {
        KeepCheckpointsLocked(false);
    }
    for (const auto& track : tracks_) track->CloseForCheckpoint();
    for (int next = NextTrack(false); next >= 0; next = NextTrack(false)) WriteNextChunk(next);
    CloseMediaData();
    firstError_.Note(checkpoints_->Write(*root_, tracks_));
    if (checkpoints_->WritesBehind()) {
        ++unkept_;
    } else {
        for (const auto& track : tracks_) track->CheckpointsKept(1);
    }
}

HRESULT MovieWriter::WriteMovie() {
    CAutoLock lock(&movieLock_);
    bool haveStart = false;
    REFERENCE_TIME movieStart = 0;
    for (const auto& track : tracks_) {
        REFERENCE_TIME start = 0;
        if (!track->MovieStartCandidate(&start)) continue;
        if (!haveStart || start < movieStart) movieStart = start;
        haveStart = true;
    }
    // Times before 0 are decoder priming (AAC's first frame, pictures before the first
    // shown one): the movie starts at 0 and those tracks skip them through their edit list.
    movieStart = std::max<REFERENCE_TIME>(movieStart, 0);
    REFERENCE_TIME duration = 0;
    for (const auto& track : tracks_) {
        track->Shift(movieStart);
        duration = std::max(duration, track->EndTime());
    }

    CloseMediaData();
    Mp4::Atom moov(root_, root_->Length(), Mp4::BoxType("moov"));
    WriteMovieHeaderBox(moov, duration, static_cast<DWORD>(tracks_.size() + 1));
    std::vector<DWORD> trackIds;
    for (const auto& track : tracks_) {
        if (track->Handler()->IsVideo() || track->Handler()->IsAudio()) {
            trackIds.push_back(static_cast<DWORD>(track->Index() + 1));
        }
    }
    WriteObjectDescriptorBox(moov, trackIds);
    for (const auto& track : tracks_) track->WriteTrackBox(moov);
    moov.Close();
    firstError_.Note(moov.Result());
    // A stream that never carried a time is in mdat but not in its track: the file does not
    // hold the recording, which must not end in success.
    for (const auto& track : tracks_) firstError_.Note(track->IndexResult());
    return firstError_.Result();
}

}  // namespace Muxer
