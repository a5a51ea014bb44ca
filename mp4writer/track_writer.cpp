/*
 * Carries one track from incoming samples to its trak box. AddSample gathers samples in an open
 * chunk, which moves to a queue when it grows too large or too long; the movie writer takes chunks
 * from there through WritePendingChunk, which stores the bytes and describes them as index
 * entries. Index applies the entries to the tables and journals them for checkpoints, and Replay
 * feeds recovered entries in at the same point. At the end the times are shifted to the movie's
 * start, then WriteTrackBox writes the tables. lock_ guards the recording state and is released
 * before calls to Interleave and WriteCheckpoint.
 */
#include "mp4writer/track_writer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "mp4base/box_payload.h"
#include "mp4base/reference_time.h"
#include "mp4writer/described_type_handler.h"
#include "mp4writer/movie_timescale.h"
#include "mp4writer/movie_writer.h"
#include "mp4writer/track_boxes.h"

namespace Muxer {

TrackWriter::TrackWriter(MovieWriter* movie, LONG index, std::shared_ptr<TypeHandler> handler)
    : movie_(movie), index_(index), handler_(std::move(handler)) {
    // The time table converts with this scale, so it is set before any sample can arrive.
    times_.SetTimescale(static_cast<LONG>(handler_->Timescale()));
}

HRESULT TrackWriter::AddSample(IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    HRESULT hr = S_OK;
    // Runs at most twice: a sample that would stretch the uncovered span too far asks for a
    // checkpoint first, and the second pass takes it regardless. The state is tested again on that
    // pass, because the track may have ended while the lock was free.
    for (bool checkpointed = false;; checkpointed = true) {
        {
            CAutoLock lock(&lock_);
            if (ended_ || discarding_) {
                hr = VFW_E_WRONG_STATE;
                break;
            }
            // Checked and taken under one hold of the lock, so that no checkpoint slips in
            // between; after a checkpoint (or when none can be written) the sample is taken
            // whatever it spans, as a sample is never cut.
            const bool over = journaling_ && timed && uncovered_.Any() &&
                              uncovered_.WouldExceed(start, stop, mostUncovered_);
            if (!over || checkpointed) {
                if (!open_) open_ = std::make_shared<SampleChunk>(handler_->IsBlockIndexed());
                open_->Add(sample);
                if (journaling_ && timed) uncovered_.Add(start, stop);
                const REFERENCE_TIME maxDuration = movie_->MaxChunkDuration();
                // Tested after the sample was added, so a chunk can pass either limit by its last
                // sample.
                if (open_->Bytes() > kMaxChunkBytes || ChunkDuration(*open_) > maxDuration)
                    CloseOpenChunk(true);
                break;
            }
        }
        // Outside the track lock: the movie writer takes its own lock first.
        movie_->WriteCheckpoint();
    }
    movie_->Interleave();
    return hr;
}

// Sound is measured by its time stamps, other tracks by sample count times a step. The mean step
// comes from samples already indexed, not from queued ones, so early chunks use the nominal rate:
// at 25 per second a sample counts 400,000 units, and 30 samples make 12,000,000, or 1.2 s.
REFERENCE_TIME TrackWriter::ChunkDuration(const SampleChunk& chunk) const {
    if (handler_->IsAudio()) return chunk.LatestStop() - chunk.EarliestStart();
    REFERENCE_TIME perSample = times_.MeanDecodeDuration();
    if (perSample <= 0) perSample = Mp4::kUnitsPerSecond / handler_->NominalRate();
    return static_cast<REFERENCE_TIME>(chunk.SampleCount()) * perSample;
}

// Needs the lock held and an open chunk. `measured` is false for a chunk cut short by a
// checkpoint, which then reports no rate.
void TrackWriter::CloseOpenChunk(bool measured) {
    const REFERENCE_TIME duration = ChunkDuration(*open_);
    if (measured && duration > 0) {
        // Bits per second, saturated: a huge raw frame over a short span must not wrap.
        const LONGLONG bytesPerSecond = open_->Bytes() * Mp4::kUnitsPerSecond / duration;
        // 500,000 bytes over 5,000,000 units (0.5 s) are 1,000,000 bytes, or 8,000,000 bits, per
        // second. Limiting before the multiplication keeps the result within LONG.
        const LONGLONG rate =
            std::min<LONGLONG>(bytesPerSecond, std::numeric_limits<LONG>::max() / 8) * 8;
        movie_->UpdateRate(index_, static_cast<LONG>(rate));
    }
    pending_.push_back(std::move(open_));
    open_.reset();
}

// Queues the samples gathered so far, so that the checkpoint can include them, and marks the span
// as covered under the same hold of the lock; a sample added in between would otherwise count as
// covered without being queued.
void TrackWriter::CloseForCheckpoint() {
    CAutoLock lock(&lock_);
    if (open_ && open_->SampleCount() > 0) CloseOpenChunk(false);
    uncovered_.Covered();
}

void TrackWriter::EndOfStream() {
    {
        CAutoLock lock(&lock_);
        // Makes Queue report the track as finished, so that interleaving need not wait for more
        // from it. The last chunk is queued without a rate report.
        ended_ = true;
        if (open_ && open_->SampleCount() > 0) pending_.push_back(open_);
        open_.reset();
    }
    movie_->Interleave();
}

// Drops what is still in memory and makes AddSample refuse further samples. Chunks already written
// stay indexed.
void TrackWriter::Discard() {
    CAutoLock lock(&lock_);
    discarding_ = true;
    open_.reset();
    pending_.clear();
}

void TrackWriter::SetLanguage(WORD packed) {
    CAutoLock lock(&lock_);
    language_ = packed;
}

// Goes through Index like sample data, so the start is journaled too and a replay restores it.
void TrackWriter::RecordStreamStart(REFERENCE_TIME start) {
    CAutoLock lock(&lock_);
    Mp4::IndexEntry entry;
    entry.kind = Mp4::IndexEntry::Kind::kStreamStart;
    entry.start = start;
    Index(entry);
}

// A snapshot under the lock. nextStart is set just when a chunk is pending, and is 0 for a chunk
// without time stamps.
TrackWriter::QueueState TrackWriter::Queue() {
    CAutoLock lock(&lock_);
    QueueState state;
    state.pending = !pending_.empty();
    if (state.pending) state.nextStart = pending_.front()->EarliestStart();
    state.finished = ended_ || discarding_;
    return state;
}

void TrackWriter::WritePendingChunk(Mp4::Atom& mdat) {
    CAutoLock lock(&lock_);
    if (pending_.empty()) return;
    // Taken off the queue before writing; its sample references go when the last holder of the
    // chunk lets go. The lock stays held during the write, so AddSample on this track waits for
    // it.
    SampleChunkPtr chunk = std::move(pending_.front());
    pending_.pop_front();
    WriteChunk(*chunk, mdat);
}

// At least 1, because the callers divide by it.
LONG TrackWriter::BlockBytes() const {
    return std::max<LONG>(1, static_cast<LONG>(handler_->BlockBytes()));
}

void TrackWriter::WriteChunk(const SampleChunk& chunk, Mp4::Atom& mdat) {
    if (chunk.Packed()) {
        WritePackedChunk(chunk, mdat);
        return;
    }
    // Taken before the first write, so it is where the chunk's first byte lands.
    const LONGLONG offset = mdat.Position() + mdat.Length();
    LONG count = 0;
    // Bytes and sync flag of untimed samples wait here for the next timed one: 100 untimed bytes
    // followed by 900 timed ones become one index sample of 1000, a sync sample if either part
    // was.
    LONG carriedSize = 0;
    bool carriedSync = false;
    for (const ComHolder<IMediaSample>& sample : chunk.Samples()) {
        // Compared with S_OK because S_FALSE, the answer for a sample that is no sync point, also
        // counts as success.
        const bool sync = sample->IsSyncPoint() == S_OK || carriedSync;
        BYTE* data = nullptr;
        (void)sample->GetPointer(&data);
        LONG written = 0;
        // The index uses the size the handler reports as written, which need not be the sample's
        // own length. A failure is handed to the mdat and the loop goes on.
        mdat.Keep(handler_->WriteData(&mdat, data, sample->GetActualDataLength(), &written));
        carriedSize += written;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) {
            // An untimed sample belongs to the next time-stamped one.
            carriedSync = sync;
            continue;
        }
        Mp4::IndexEntry entry;
        entry.sync = sync;
        entry.count = carriedSize;
        entry.start = start;
        entry.stop = stop;
        Index(entry);
        carriedSize = 0;
        carriedSync = false;
        ++count;
    }
    // A chunk of untimed samples only has no index sample to hold.
    if (count > 0) {
        Mp4::IndexEntry entry;
        entry.kind = Mp4::IndexEntry::Kind::kChunk;
        entry.count = count;
        entry.offset = offset;
        Index(entry);
    }
    untimedDataWritten_ = untimedDataWritten_ || carriedSize > 0 || count == 0;
}

void TrackWriter::WritePackedChunk(const SampleChunk& chunk, Mp4::Atom& mdat) {
    // The cut is the largest multiple of the block size within kPackedChunkBytes, or one block if
    // a block is larger than that.
    const LONG blockBytes = BlockBytes();
    // Cut on whole blocks so that every index chunk starts on a sound frame.
    const LONG cut = std::max<LONG>(1, kPackedChunkBytes / blockBytes) * blockBytes;
    LONGLONG offset = mdat.Position() + mdat.Length();
    LONG total = 0;
    // Splits data wherever the running total reaches the cut. The total carries over from one
    // sample to the next, so samples need not end on a cut. `done` advances by the bytes offered,
    // not written, so a failed write cannot stall the loop. packedBytes_ also counts silence and
    // runs on across chunks, as GapBlocks needs it.
    auto append = [&](const BYTE* data, LONG length) {
        for (LONG done = 0; done < length;) {
            const LONG n = std::min(length - done, cut - total);
            LONG written = 0;
            mdat.Keep(handler_->WriteData(&mdat, data + done, n, &written));
            done += n;
            total += written;
            packedBytes_ += written;
            if (total >= cut) {
                AddPackedChunk(offset, total);
                offset = mdat.Position() + mdat.Length();
                total = 0;
            }
        }
    };
    for (const ComHolder<IMediaSample>& sample : chunk.Samples()) {
        BYTE* data = nullptr;
        (void)sample->GetPointer(&data);
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        // The first time stamp sets the start while nothing is indexed. Once untimed blocks have
        // been indexed the start is already fixed at 0, and later stamps are checked for gaps
        // against it.
        if (timed && !packedStartTaken_ && times_.SampleCount() == 0) {
            Mp4::IndexEntry entry;
            entry.kind = Mp4::IndexEntry::Kind::kFirstStart;
            entry.start = start;
            Index(entry);
        } else if (timed) {
            // Sound plays at its frame count: a gap in the time stamps (a capture device
            // that dropped buffers, a cut in the input) becomes silence, or everything
            // after it would play early.
            for (LONGLONG gap = GapBlocks(start) * blockBytes; gap > 0;) {
                // Silence is made in pieces of at most kPackedChunkBytes, so a long gap needs no
                // buffer of its full size.
                const std::vector<BYTE> silence(
                    static_cast<size_t>(std::min<LONGLONG>(gap, kPackedChunkBytes)),
                    handler_->SilenceByte());
                append(silence.data(), static_cast<LONG>(silence.size()));
                gap -= static_cast<LONGLONG>(silence.size());
            }
        }
        append(data, sample->GetActualDataLength());
    }
    // The rest below the cut gets its own index chunk, since the next queued chunk may lie
    // elsewhere in the file.
    if (total > 0) AddPackedChunk(offset, total);
}

// Compares a time stamp with the time at which the sound stored so far runs out. At 48,000 blocks
// per second of 4 bytes each, 192,000 bytes from a start of 0 last until 10,000,000; a stamp of
// 15,000,000 then leaves 24,000 blocks to fill, if that exceeds the ignored gap.
LONGLONG TrackWriter::GapBlocks(REFERENCE_TIME start) const {
    if (!times_.HasFirstStart()) return 0;
    const LONGLONG rate = times_.Timescale();
    const REFERENCE_TIME expected =
        times_.FirstStart() + Mp4::ToReferenceTime(packedBytes_ / BlockBytes(), rate);
    if (start - expected <= kLargestIgnoredGap) return 0;
    return Mp4::ToTimescale(start - expected, rate);
}

void TrackWriter::AddPackedChunk(LONGLONG offset, LONG bytes) {
    // Raw sound is indexed by block, so 10 bytes in blocks of 4 count as 2 units.
    const LONG units = bytes / BlockBytes();
    if (units == 0) return;  // a partial block is stored but not indexed
    Mp4::IndexEntry entry;
    entry.kind = Mp4::IndexEntry::Kind::kUnits;
    entry.count = units;
    entry.offset = offset;
    Index(entry);
}

// Live and replayed entries both pass through here, which is why a recovered index matches the
// recorded one. The caller holds the lock.
void TrackWriter::Index(const Mp4::IndexEntry& entry) {
    switch (entry.kind) {
        case Mp4::IndexEntry::Kind::kSample:
            sizes_.Add(entry.count);
            times_.Add(entry.start, entry.stop, entry.sync);
            sync_.Add(entry.sync);
            break;
        case Mp4::IndexEntry::Kind::kChunk:
            chunks_.AddChunk(entry.offset, entry.count);
            break;
        case Mp4::IndexEntry::Kind::kUnits:
            // Sizes, times and chunks must advance by the same count, or the sample tables would
            // disagree.
            sizes_.AddUnits(entry.count);
            times_.AddUnits(entry.count);
            chunks_.AddChunk(entry.offset, entry.count);
            break;
        case Mp4::IndexEntry::Kind::kFirstStart:
            times_.SetFirstStart(entry.start);
            packedStartTaken_ = true;
            break;
        case Mp4::IndexEntry::Kind::kStreamStart:
            // 0 stands for no start recorded yet; after that the earliest one wins.
            if (streamStart_ == 0 || entry.start < streamStart_) streamStart_ = entry.start;
            break;
    }
    if (journaling_) journal_.push_back(entry);
}

// Entries indexed before this call are not journaled, so it has to come before the track's first
// entry.
void TrackWriter::KeepJournal(REFERENCE_TIME most) {
    CAutoLock lock(&lock_);
    journaling_ = true;
    mostUncovered_ = most;
}

bool TrackWriter::UncoveredFrom(REFERENCE_TIME* from) {
    CAutoLock lock(&lock_);
    return journaling_ && uncovered_.LossFrom(from);
}

void TrackWriter::CheckpointsKept(size_t count) {
    CAutoLock lock(&lock_);
    uncovered_.Kept(count);
}

Mp4::CheckpointTrack TrackWriter::TakeJournal() {
    CAutoLock lock(&lock_);
    Mp4::CheckpointTrack track;
    track.index = static_cast<DWORD>(index_);
    // The swap empties the journal, so each entry goes into one checkpoint and the next one holds
    // just what followed.
    track.entries.swap(journal_);
    // Some handlers learn their sample entry from the stream (parameter sets): the entry of
    // now is kept whenever it differs from the one kept before. Nothing else changes it.
    const size_t learned = handler_->LearnedBytes();
    // A cheap test that avoids building a description for every checkpoint.
    if (described_ && described_->language == language_ && learned == describedLearned_)
        return track;
    describedLearned_ = learned;
    Mp4::TrackDescription now = DescribeTrack(*handler_, static_cast<DWORD>(index_ + 1),
                                              static_cast<DWORD>(times_.Timescale()));
    now.language = language_;
    // The first call has nothing to compare with and so includes a description, which recovery
    // requires for each track.
    if (!described_ || !(*described_ == now)) {
        described_ = now;
        track.description = std::move(now);
    }
    return track;
}

// Rebuilds the tables alone; no media data is read or written.
void TrackWriter::Replay(const Mp4::IndexEntry& entry) {
    CAutoLock lock(&lock_);
    Index(entry);
}

// Reports a track that stored data but never got a time stamp to index it by. One indexed sample
// is enough for S_OK.
HRESULT TrackWriter::IndexResult() {
    CAutoLock lock(&lock_);
    return untimedDataWritten_ && times_.SampleCount() == 0 ? VFW_E_SAMPLE_TIME_NOT_SET : S_OK;
}

// A recorded stream start takes precedence over the first sample's time; false means the track has
// neither and gives no candidate.
bool TrackWriter::MovieStartCandidate(REFERENCE_TIME* start) {
    CAutoLock lock(&lock_);
    if (streamStart_ != 0) {
        *start = streamStart_;
        return true;
    }
    if (!times_.HasFirstStart()) return false;
    *start = times_.FirstStart();
    return true;
}

// Must precede WriteTrackBox, whose edit list and durations take 0 as the movie's start. No lock
// is taken here.
void TrackWriter::Shift(REFERENCE_TIME movieStart) {
    times_.Shift(movieStart);
}

// Call once: writing the times settles the last sample and empties the list of starts.
void TrackWriter::WriteSampleTables(Mp4::Atom& stbl) {
    // In box order.
    times_.Write(stbl);
    sync_.Write(stbl);
    chunks_.WriteSampleToChunk(stbl);
    sizes_.Write(stbl);
    chunks_.WriteChunkOffsets(stbl);
}

void TrackWriter::WriteTrackBox(Mp4::Atom& moov) {
    // Track IDs start at 1, as 0 is not a valid ID.
    const DWORD trackId = static_cast<DWORD>(index_ + 1);
    const REFERENCE_TIME end = times_.EndTime();
    TrackShape shape;
    shape.audio = handler_->IsAudio();
    shape.video = handler_->IsVideo();
    if (shape.video) {
        shape.width = handler_->Width();
        shape.height = handler_->Height();
    }

    Mp4::AtomPtr trak = moov.CreateChild(Mp4::BoxType("trak"));
    WriteTrackHeaderBox(*trak, trackId, end, shape);
    handler_->WriteTrackExtras(trak.get());
    times_.WriteEditList(*trak, kMovieTimescale);

    Mp4::AtomPtr mdia = trak->CreateChild(Mp4::BoxType("mdia"));
    // Unlike tkhd, this counts media from before the movie's start: a first sample at -2,000,000
    // and an end at 50,000,000 give 52,000,000.
    WriteMediaHeaderBox(*mdia, times_.Timescale(), times_.MediaDuration(), language_);
    WriteHandlerBox(*mdia, handler_->HandlerType());
    Mp4::AtomPtr minf = mdia->CreateChild(Mp4::BoxType("minf"));
    WriteMediaInformationHeaderBox(*minf, shape);
    WriteDataInformationBox(*minf);

    Mp4::AtomPtr stbl = minf->CreateChild(Mp4::BoxType("stbl"));
    {
        Mp4::AtomPtr stsd = stbl->CreateChild(Mp4::BoxType("stsd"));
        Mp4::BoxPayload header;
        header.U32(0).U32(1);  // version, flags; entry count
        stsd->Write(header);
        handler_->WriteSampleEntry(stsd.get(), trackId, 1, static_cast<DWORD>(times_.Timescale()));
        stsd->Close();
    }
    WriteSampleTables(*stbl);

    // Closed from the inside out, each box after its children.
    stbl->Close();
    minf->Close();
    mdia->Close();
    trak->Close();
}

}  // namespace Muxer
