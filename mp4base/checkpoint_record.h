// What a checkpoint stores so that an unfinished recording can be rebuilt: per track, the
// index entries its chunks added since the previous checkpoint and, whenever it changed,
// what the trak box needs of the track's handler. The record is the payload of a `free`
// box, which every reader skips, and is encrypted like every other byte of the image.
#pragma once

#include <map>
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

// Where the records of a recording left each track: its last stop, span and chunk offset.
// A record continues from the ones before it, so a steady stream's first sample in a record
// costs no more than the others; records are therefore read in their order, from the
// recording's first (as repair only ever uses them). A fresh carry is a recording's start.
struct CheckpointCarry {
    struct Track {
        LONGLONG stop = 0;
        LONGLONG span = 0;
        LONGLONG offset = 0;
    };
    std::map<DWORD, Track> tracks;
};

// The payload of the free box that carries the checkpoint, continuing from `carry`, which
// it then moves on; null for a record read on its own.
std::vector<BYTE> EncodeCheckpoint(const Checkpoint& checkpoint, CheckpointCarry* carry = nullptr);
// The check value that closes a record of `size` bytes, over all bytes before it.
DWORD CheckpointCheckValue(const BYTE* data, size_t size);
// Reads a free box payload, continuing from `carry`, which moves on only when the record is
// good; bounded by `size` whatever its fields claim.
[[nodiscard]] CheckpointStatus DecodeCheckpoint(const BYTE* data, size_t size, Checkpoint* out,
                                                CheckpointCarry* carry = nullptr);

}  // namespace Mp4
