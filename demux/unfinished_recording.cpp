#include "demux/unfinished_recording.h"

#include <algorithm>
#include <limits>

#include "mp4base/big_endian.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

using Mp4::Checkpoint;
using Mp4::CheckpointStatus;
using Mp4::IndexEntry;

// A checkpoint of a recording at 1 s is a few KB; one of an hour-long interval at 100
// samples per second stays below 10 MB. A larger free box is no checkpoint of ours.
constexpr LONGLONG kMaxRecordBytes = 64LL << 20;

struct Range {
    LONGLONG begin;
    LONGLONG end;
};

// What the run so far says of each track, to check the next checkpoint against.
struct TrackState {
    bool described = false;
    LONGLONG blockBytes = 1;
    std::vector<LONG> unchunked;  // sizes of the samples not yet in a chunk
    LONGLONG samples = 0;
};

class Validator {
  public:
    // Whether `next` continues the run and points only into `media`; if so, takes it in.
    bool Accept(const Checkpoint& next, const std::vector<Range>& media) {
        if (next.sequence != sequence_ + 1) return false;
        if (sequence_ == 0) {
            if (next.trackCount == 0) return false;
            tracks_.assign(next.trackCount, TrackState{});
        } else if (next.trackCount != tracks_.size()) {
            return false;
        }
        std::vector<TrackState> after = tracks_;
        REFERENCE_TIME first = first_;
        REFERENCE_TIME last = last_;
        for (const Mp4::CheckpointTrack& track : next.tracks) {
            TrackState& state = after[track.index];
            if (track.description) {
                state.described = true;
                state.blockBytes = std::max<LONGLONG>(1, track.description->blockBytes);
            }
            for (const IndexEntry& entry : track.entries) {
                if (!Step(entry, state, media)) return false;
                if (entry.kind == IndexEntry::Kind::kSample) {
                    first = std::min(first, entry.start);
                    last = std::max(last, entry.stop);
                }
            }
        }
        // Every track is described from the first checkpoint on, and a checkpoint follows
        // whole chunks only.
        for (const TrackState& state : after) {
            if (!state.described || !state.unchunked.empty()) return false;
        }
        tracks_ = std::move(after);
        first_ = first;
        last_ = last;
        sequence_ = next.sequence;
        return true;
    }

    LONGLONG Samples() const {
        LONGLONG n = 0;
        for (const TrackState& state : tracks_) n += state.samples;
        return n;
    }
    REFERENCE_TIME Span() const { return last_ > first_ ? last_ - first_ : 0; }

  private:
    static bool Inside(LONGLONG offset, LONGLONG bytes, const std::vector<Range>& media) {
        return std::any_of(media.begin(), media.end(), [&](const Range& r) {
            return offset >= r.begin && offset <= r.end && bytes <= r.end - offset;
        });
    }

    bool Step(const IndexEntry& entry, TrackState& state, const std::vector<Range>& media) {
        switch (entry.kind) {
            case IndexEntry::Kind::kSample:
                if (entry.count < 0) return false;
                state.unchunked.push_back(entry.count);
                return true;
            case IndexEntry::Kind::kChunk: {
                if (static_cast<size_t>(entry.count) != state.unchunked.size()) return false;
                LONGLONG bytes = 0;
                for (LONG size : state.unchunked) bytes += size;  // below 2^31 × 2^31
                state.samples += entry.count;
                state.unchunked.clear();
                return Inside(entry.offset, bytes, media);
            }
            case IndexEntry::Kind::kUnits: {
                if (!state.unchunked.empty()) return false;
                LONGLONG bytes = 0;
                if (__builtin_mul_overflow(static_cast<LONGLONG>(entry.count), state.blockBytes,
                                           &bytes)) {
                    return false;
                }
                state.samples += entry.count;
                return Inside(entry.offset, bytes, media);
            }
            case IndexEntry::Kind::kFirstStart:
            case IndexEntry::Kind::kStreamStart:
                return true;
        }
        return false;
    }

    DWORD sequence_ = 0;
    std::vector<TrackState> tracks_;
    REFERENCE_TIME first_ = std::numeric_limits<REFERENCE_TIME>::max();
    REFERENCE_TIME last_ = std::numeric_limits<REFERENCE_TIME>::min();
};

}  // namespace

RecordingScan ScanRecording(AtomReader& image) {
    RecordingScan scan;
    const LONGLONG length = image.Length();
    std::vector<Range> media;
    Validator validator;
    Mp4::CheckpointCarry carry;  // each record continues from the ones before it
    bool moov = false;
    for (LONGLONG at = 0; at <= length - 8;) {
        BYTE header[16] = {};
        if (image.ReadAt(at, 8, header) != S_OK) break;
        LONGLONG size = Mp4::LoadU32(header);
        const DWORD type = Mp4::LoadU32(header + 4);
        LONGLONG headerBytes = 8;
        if (size == 1) {
            if (at > length - 16 || image.ReadAt(at + 8, 8, header + 8) != S_OK) break;
            const ULONGLONG large = Mp4::LoadU64(header + 8);
            if (large > static_cast<ULONGLONG>(length)) break;
            size = static_cast<LONGLONG>(large);
            headerBytes = 16;
        }
        // A recording's boxes all carry their size; an unwritten one is the end of the walk.
        if (size < headerBytes || size > length - at) break;
        if (at == 0 && type != Mp4::BoxType("ftyp") && type != Mp4::BoxType("moov")) return scan;
        if (type == Mp4::BoxType("moov")) {
            moov = true;
            break;
        }
        if (type == Mp4::BoxType("mdat")) {
            // An mdat still being written keeps the size of its bare header.
            if (size == headerBytes) break;
            media.push_back({at + headerBytes, at + size});
        } else if (type == Mp4::BoxType("free") && size - headerBytes <= kMaxRecordBytes) {
            std::vector<BYTE> record(static_cast<size_t>(size - headerBytes));
            if (image.ReadAt(at + headerBytes, static_cast<LONG>(record.size()), record.data()) !=
                S_OK) {
                break;
            }
            Checkpoint checkpoint;
            const CheckpointStatus status =
                Mp4::DecodeCheckpoint(record.data(), record.size(), &checkpoint, &carry);
            if (status == CheckpointStatus::kOk) {
                if (!validator.Accept(checkpoint, media)) break;
                scan.checkpoints.push_back(std::move(checkpoint));
                scan.keptBytes = at + size;
            } else if (status != CheckpointStatus::kNotCheckpoint) {
                break;
            }
        }
        at += size;
    }
    if (moov) {
        scan.state = RecordingScan::State::kFinished;
    } else if (scan.checkpoints.empty()) {
        scan.state = RecordingScan::State::kUnrecoverable;
    } else {
        scan.state = RecordingScan::State::kUnfinished;
        scan.samples = validator.Samples();
        scan.span = validator.Span();
    }
    return scan;
}

}  // namespace Demux
