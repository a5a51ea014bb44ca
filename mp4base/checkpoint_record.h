// What a checkpoint stores so that an unfinished recording can be rebuilt: per track, the
// index entries its chunks added since the previous checkpoint and, whenever it changed,
// what the trak box needs of the track's handler. The record is the payload of a `free`
// box, which every reader skips, and is encrypted like every other byte of the image.
#pragma once

#include <optional>
#include <vector>

#include "platform/wintypes.h"

namespace Mp4 {

// One step of a track's indexing, in the order the track took it.
struct IndexEntry {
    enum class Kind : BYTE {
        kSample,       // count = stored size; start, stop; sync
        kChunk,        // the `count` samples before it, stored from `offset`
        kUnits,        // raw sound: `count` blocks stored from `offset`
        kFirstStart,   // start of a track indexed in blocks
        kStreamStart,  // start asked for through stream control
    };
    Kind kind = Kind::kSample;
    bool sync = false;
    LONG count = 0;
    LONGLONG offset = 0;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;

    bool operator==(const IndexEntry&) const = default;
};

// The handler's answers that the trak box uses, its sample entry as written, and the
// track's language.
struct TrackDescription {
    DWORD handlerType = 0;
    bool video = false;
    bool audio = false;
    bool blockIndexed = false;
    DWORD timescale = 0;
    DWORD width = 0;
    DWORD height = 0;
    DWORD blockBytes = 0;
    DWORD nominalRate = 0;
    LONGLONG defaultDuration = 0;
    std::vector<BYTE> sampleEntry;  // one whole box
    WORD language = 0;              // packed as mdhd holds it (ISO 639-2/T)

    bool operator==(const TrackDescription&) const = default;
};

struct CheckpointTrack {
    DWORD index = 0;
    std::optional<TrackDescription> description;
    std::vector<IndexEntry> entries;

    bool operator==(const CheckpointTrack&) const = default;
};

struct Checkpoint {
    DWORD sequence = 0;  // 1 for the first checkpoint of a recording
    DWORD trackCount = 0;
    std::vector<CheckpointTrack> tracks;

    bool operator==(const Checkpoint&) const = default;
};

enum class CheckpointStatus {
    kOk,
    kNotCheckpoint,  // another kind of free box
    kDamaged,        // the check value does not match
    kMalformed,      // the check value matches but a field is out of range or cut short
};

// The payload of the free box that carries the checkpoint.
std::vector<BYTE> EncodeCheckpoint(const Checkpoint& checkpoint);
// The check value that closes a record of `size` bytes, over all bytes before it.
DWORD CheckpointCheckValue(const BYTE* data, size_t size);
// Reads a free box payload; bounded by `size` whatever its fields claim.
[[nodiscard]] CheckpointStatus DecodeCheckpoint(const BYTE* data, size_t size, Checkpoint* out);

}  // namespace Mp4
