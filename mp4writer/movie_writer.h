// Turns the samples of all streams of one recording into one MP4 image: ftyp, interleaved
// mdat atoms of about 1 GiB at most, and moov when the recording stops.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "baseclasses/wxutil.h"
#include "mp4base/atom.h"
#include "mp4base/first_failure.h"
#include "mp4base/reference_time.h"
#include "mp4writer/checkpoint_writer.h"
#include "mp4writer/track_writer.h"

namespace Muxer {

class MovieWriter {
  public:
    // root is the image's root writer (the encrypting output pin); not owned.
    explicit MovieWriter(Mp4::AtomWriter* root) : root_(root) {}
    ~MovieWriter() = default;
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Makes the recording recoverable by checkpoints; called before the first AddTrack.
    // `store` (may be null) commits the stored bytes when the policy asks for it.
    void UseCheckpoints(const CheckpointPolicy& policy, StoreCommitter* store);

    // A track for a stream of that media type; null when no handler can write it.
    TrackWriter* AddTrack(const AM_MEDIA_TYPE& type) {
        return AddTrack(std::shared_ptr<TypeHandler>(TypeHandler::CreateHandler(type)));
    }
    // A track written by the given handler; null for a null handler.
    TrackWriter* AddTrack(std::shared_ptr<TypeHandler> handler);

    // Writes queued chunks in start-time order while no live track is still to be heard from.
    void Interleave();
    // Writes a checkpoint of everything the tracks were given, unless checkpoints are off or
    // the movie is stopping; a track asks for it before a sample it must not leave uncovered.
    void WriteCheckpoint();
    // Counts the checkpoints written behind as kept as far as their writes are done, with
    // `wait` after waiting for the oldest; whether any was (the tracks' UncoveredFrom moved).
    // *unkept: how many are still not kept.
    bool KeepCheckpoints(bool wait, size_t* unkept);
    // From now on Interleave does nothing; set at stop, before FlushAll.
    void SetStopping();
    // Writes every queued chunk, waiting for no track.
    void FlushAll();
    // Closes the media data and writes moov. Returns the first failure of the whole image,
    // sample data included, so that a recording that lost data does not end in S_OK.
    [[nodiscard]] HRESULT WriteMovie();
    // The first write failure so far (S_OK when none), for reporting it while recording.
    HRESULT FirstError();

    // Rate feedback from the tracks: the longest span a chunk may cover, and a track's
    // newly measured bit rate, which may shorten it.
    REFERENCE_TIME MaxChunkDuration();
    void UpdateRate(LONG trackIndex, LONG bitsPerSecond);

  private:
    static constexpr LONGLONG kMaxMediaDataBytes = 0x40000000;
    // 409600 bytes × 8 bits × 10^7: the span in which all tracks at their peak rates
    // produce one chunk's worth of bytes.
    static constexpr LONGLONG kChunkBitTime = 32768000000000LL;

    // Index of the track whose first queued chunk starts first; -1 when none is queued.
    // With `live`, -1 also while a live track has nothing queued and none has finished.
    int NextTrack(bool live);
    void WriteNextChunk(size_t track);
    // Closes the open mdat, if any, and takes its result.
    void CloseMediaData();
    bool AnyBlockIndexed() const;
    void WriteCheckpointLocked();
    // Whether any was kept.
    bool KeepCheckpointsLocked(bool waitForOne);

    Mp4::AtomWriter* root_;
    CCritSec movieLock_;
    bool stopping_ = false;
    bool fileTypeWritten_ = false;
    Mp4::AtomPtr mediaData_;
    std::vector<std::shared_ptr<TrackWriter>> tracks_;
    // The first failure at the root, where no box keeps it: ftyp, each mdat, checkpoints, moov.
    Mp4::FirstFailure firstError_;
    std::unique_ptr<CheckpointWriter> checkpoints_;
    // Checkpoints written behind not counted as kept yet; changed under the movie lock,
    // read without it where none is the common answer (every sample asks).
    std::atomic<size_t> unkept_{0};

    CCritSec rateLock_;
    std::vector<LONG> peakRates_;
    REFERENCE_TIME maxChunkDuration_ = Mp4::kUnitsPerSecond;
};

}  // namespace Muxer
