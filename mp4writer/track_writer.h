// One recorded stream: gathers its samples into chunks, copies a chunk into mdat when the
// movie writer says so, indexes it, and at the end writes the trak box.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "baseclasses/wxutil.h"
#include "mp4base/checkpoint_record.h"
#include "mp4writer/chunk_table.h"
#include "mp4writer/sample_chunk.h"
#include "mp4writer/sample_size_table.h"
#include "mp4writer/sample_time_table.h"
#include "mp4writer/sync_sample_table.h"
#include "mp4writer/track_language.h"
#include "mp4writer/uncovered_span.h"
#include "typehandlers/type_handler.h"

namespace Muxer {

class MovieWriter;

class TrackWriter {
  public:
    TrackWriter(MovieWriter* movie, LONG index, std::shared_ptr<TypeHandler> handler);
    ~TrackWriter() = default;
    TrackWriter(const TrackWriter&) = delete;
    TrackWriter& operator=(const TrackWriter&) = delete;

    // Takes a reference to the sample into the open chunk; VFW_E_WRONG_STATE once the
    // stream has ended or is discarding. With checkpoints, one is written first when this
    // sample would leave more than the budget uncovered. Lets the movie writer interleave
    // afterwards.
    [[nodiscard]] HRESULT AddSample(IMediaSample* sample);
    // Queues the open chunk and refuses further samples.
    void EndOfStream();
    // Drops the open and queued chunks unwritten and refuses further samples.
    void Discard();
    // The packed language written into mdhd ("und" unless set).
    void SetLanguage(WORD packed);
    // The start time asked for through stream control; the earliest one is kept.
    void RecordStreamStart(REFERENCE_TIME start);

    LONG Index() const { return index_; }
    TypeHandler* Handler() const { return handler_.get(); }

    // For the movie writer's interleaving, read under the track lock.
    struct QueueState {
        bool pending = false;          // a closed chunk waits to be written
        REFERENCE_TIME nextStart = 0;  // earliest start of the first waiting chunk
        bool finished = false;         // no chunk will ever come: ended or discarding
    };
    QueueState Queue();
    // Takes the first waiting chunk, if any, and copies it into mdat, which keeps any failure.
    void WritePendingChunk(Mp4::Atom& mdat);
    // Queues the open chunk however little it holds, so that a checkpoint covers every
    // sample the track was given; from here on none of them counts as uncovered.
    void CloseForCheckpoint();

    // The time this track asks the movie to start at; false when it has none.
    bool MovieStartCandidate(REFERENCE_TIME* start);
    // Moves the track's times by the movie's start; then EndTime counts from it.
    void Shift(REFERENCE_TIME movieStart);
    REFERENCE_TIME EndTime() const { return times_.EndTime(); }
    // Writes the trak box into moov, which keeps any failure.
    void WriteTrackBox(Mp4::Atom& moov);
    // VFW_E_SAMPLE_TIME_NOT_SET when samples went into mdat but not one carried a time, so
    // that nothing of them is indexed; S_OK otherwise.
    [[nodiscard]] HRESULT IndexResult();

    // Checkpoints: from now on the track keeps every index entry until TakeJournal takes the
    // entries kept so far, with the track's description when it changed since the last time,
    // and asks for a checkpoint before it is given more than `most` of uncovered media.
    void KeepJournal(REFERENCE_TIME most);
    // Where the media that a kill would lose of this track begins (UncoveredSpan::LossFrom);
    // false while the journal is off or everything given is covered by kept checkpoints.
    bool UncoveredFrom(REFERENCE_TIME* from);
    // The oldest `count` checkpoints not yet kept are in the file.
    void CheckpointsKept(size_t count);
    Mp4::CheckpointTrack TakeJournal();
    // Indexes an entry that a checkpoint kept, as the track indexed it while recording.
    void Replay(const Mp4::IndexEntry& entry);

  private:
    static constexpr LONGLONG kMaxChunkBytes = 409600;
    // Raw sound is indexed in chunks of at most this many bytes, cut on whole blocks.
    static constexpr LONG kPackedChunkBytes = 22050;
    // Raw sound whose time stamps run ahead of its frame count by at most this much (100 ns)
    // is taken as jitter; beyond it the gap is filled. The frame count is the clock, so
    // jitter never accumulates.
    static constexpr REFERENCE_TIME kLargestIgnoredGap = 200000;  // 20 ms

    REFERENCE_TIME ChunkDuration(const SampleChunk& chunk) const;
    // `measured`: the chunk's rate feeds the chunk spans; a chunk cut short by a checkpoint
    // (one key picture, say) would make it look far higher than it is.
    void CloseOpenChunk(bool measured);
    void WriteChunk(const SampleChunk& chunk, Mp4::Atom& mdat);
    void WritePackedChunk(const SampleChunk& chunk, Mp4::Atom& mdat);
    // Blocks of silence that make raw sound stamped `start` play at its time.
    LONGLONG GapBlocks(REFERENCE_TIME start) const;
    void AddPackedChunk(LONGLONG offset, LONG bytes);
    void WriteSampleTables(Mp4::Atom& stbl);
    LONG BlockBytes() const;
    // Every index step goes through here, so that a checkpoint sees exactly what moov will.
    void Index(const Mp4::IndexEntry& entry);

    MovieWriter* movie_;
    LONG index_;
    std::shared_ptr<TypeHandler> handler_;
    CCritSec lock_;
    bool ended_ = false;
    bool discarding_ = false;
    SampleChunkPtr open_;
    std::deque<SampleChunkPtr> pending_;
    SampleSizeTable sizes_;
    SampleTimeTable times_;
    ChunkTable chunks_;
    SyncSampleTable sync_;
    bool packedStartTaken_ = false;
    bool untimedDataWritten_ = false;
    LONGLONG packedBytes_ = 0;        // raw sound bytes written, silence included
    REFERENCE_TIME streamStart_ = 0;  // 0: none
    WORD language_ = kLanguageUndetermined;
    bool journaling_ = false;
    REFERENCE_TIME mostUncovered_ = 0;
    UncoveredSpan uncovered_;
    std::vector<Mp4::IndexEntry> journal_;
    std::optional<Mp4::TrackDescription> described_;
    size_t describedLearned_ = 0;  // the handler's LearnedBytes when described_ was taken
};

}  // namespace Muxer
