/*
 * Turns a checkpoint into a compact byte record and back. A record is a tag, a version, the
 * counts, one section per listed track and a closing check value; numbers take a variable number
 * of bytes, and times and offsets are kept as differences. Encoder and Decoder handle the
 * primitive values, and the paired encode and decode functions above them must visit fields in the
 * same order, since nothing in the record names a field. Decoding tests the tag, then the check
 * value, then every field's range, and hands over a result only when the whole record has been
 * consumed.
 */
#include "mp4writer/checkpoint_record.h"

#include <cstring>
#include <limits>

namespace Muxer {

namespace {

constexpr BYTE kTag[4] = {'t', 'l', 'v', 'c'};
// DecodeCheckpoint accepts exactly this version, so a changed layout needs a new number or old
// records would be read with the wrong fields.
constexpr BYTE kVersion = 1;
constexpr size_t kCheckBytes = 4;
// Far more tracks than a graph connects; a larger count is a damaged record.
constexpr ULONGLONG kMaxTracks = 4096;
// Image positions stay far below this; sums of a position and a size cannot overflow.
constexpr ULONGLONG kMaxOffset = static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()) / 4;
// Three bits hold kinds 0 to 4; DecodeEntry refuses the spare values 5 to 7.
constexpr BYTE kKindMask = 0x07;
constexpr BYTE kSyncFlag = 0x08;

// Moves the sign to the lowest bit so that small negative values stay short in Number: 0, -1, 1,
// -2 become 0, 1, 2, 3. Without it -1 would take ten bytes.
ULONGLONG ZigZag(LONGLONG v) {
    return (static_cast<ULONGLONG>(v) << 1) ^ static_cast<ULONGLONG>(v >> 63);
}

LONGLONG UnZigZag(ULONGLONG v) {
    // The second operand is all ones for an odd v and 0 for an even one: 3 gives 1 ^ ~0 = -2.
    return static_cast<LONGLONG>((v >> 1) ^ (~(v & 1) + 1));
}

// Differences are taken modulo 2^64 so that any two stored values have one.
LONGLONG Delta(LONGLONG value, LONGLONG previous) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(value) - static_cast<ULONGLONG>(previous));
}

// Adds as unsigned because signed overflow is undefined; the wrapped sum restores the value even
// where Delta wrapped.
LONGLONG Undelta(LONGLONG previous, LONGLONG delta) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(previous) + static_cast<ULONGLONG>(delta));
}

class Encoder {
  public:
    void Byte(BYTE v) { bytes_.push_back(v); }
    void Raw(const BYTE* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    // The loop runs at least once, so 0 still takes one byte.
    void Number(ULONGLONG v) {
        do {
            const BYTE low = static_cast<BYTE>(v & 0x7F);
            v >>= 7;
            Byte(v != 0 ? static_cast<BYTE>(low | 0x80) : low);
        } while (v != 0);
    }
    void Signed(LONGLONG v) { Number(ZigZag(v)); }
    // The value is computed before its own four bytes are appended, so it covers just what
    // precedes it; call this last.
    void Check() {
        const DWORD check = CheckpointCheckValue(bytes_.data(), bytes_.size());
        for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<BYTE>(check >> shift));
    }
    std::vector<BYTE> Take() { return std::move(bytes_); }

  private:
    std::vector<BYTE> bytes_;
};

class Decoder {
  public:
    Decoder(const BYTE* data, size_t size) : data_(data), size_(size) {}

    // at_ never passes size_, so the subtraction cannot wrap.
    size_t Remaining() const { return size_ - at_; }
    bool Byte(BYTE* v) {
        if (at_ >= size_) return false;
        *v = data_[at_++];
        return true;
    }
    bool Raw(size_t n, std::vector<BYTE>* out) {
        // Compared with what is left rather than as at_ + n, which could overflow for a huge n.
        if (n > Remaining()) return false;
        out->assign(data_ + at_, data_ + at_ + n);
        at_ += n;
        return true;
    }
    bool Number(ULONGLONG* v) {
        ULONGLONG value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            BYTE b = 0;
            if (!Byte(&b)) return false;
            // The tenth byte holds bit 63 only.
            if (shift == 63 && (b & 0x7E) != 0) return false;
            value |= static_cast<ULONGLONG>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) {
                *v = value;
                return true;
            }
        }
        // Reached when even the tenth byte announces another one.
        return false;
    }
    // A value above max is still left in *v, so Dword and Count read into a local and touch their
    // target only on success.
    bool Bounded(ULONGLONG max, ULONGLONG* v) { return Number(v) && *v <= max; }
    bool Dword(DWORD* v) {
        ULONGLONG n = 0;
        if (!Bounded(std::numeric_limits<DWORD>::max(), &n)) return false;
        *v = static_cast<DWORD>(n);
        return true;
    }
    bool Count(LONG* v) {
        ULONGLONG n = 0;
        if (!Bounded(std::numeric_limits<LONG>::max(), &n)) return false;
        *v = static_cast<LONG>(n);
        return true;
    }
    bool Signed(LONGLONG* v) {
        ULONGLONG n = 0;
        if (!Number(&n)) return false;
        *v = UnZigZag(n);
        return true;
    }
    bool Flag(bool* v) {
        BYTE b = 0;
        if (!Byte(&b) || b > 1) return false;
        *v = b != 0;
        return true;
    }

  private:
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
};

void EncodeDescription(Encoder& e, const TrackDescription& d) {
    e.Number(d.handlerType);
    e.Byte(static_cast<BYTE>((d.video ? 1 : 0) | (d.audio ? 2 : 0) | (d.blockIndexed ? 4 : 0)));
    e.Number(d.timescale);
    e.Number(d.width);
    e.Number(d.height);
    e.Number(d.blockBytes);
    e.Number(d.nominalRate);
    e.Signed(d.defaultDuration);
    e.Number(d.sampleEntry.size());
    e.Raw(d.sampleEntry.data(), d.sampleEntry.size());
    e.Number(d.language);
}

bool DecodeDescription(Decoder& d, TrackDescription* out) {
    BYTE kinds = 0;
    ULONGLONG entryBytes = 0;
    ULONGLONG language = 0;
    // Only three flag bits are defined, so anything above 7 is refused.
    if (!d.Dword(&out->handlerType) || !d.Byte(&kinds) || kinds > 7) return false;
    out->video = (kinds & 1) != 0;
    out->audio = (kinds & 2) != 0;
    out->blockIndexed = (kinds & 4) != 0;
    // Reads follow EncodeDescription field by field. The entry length is limited to the bytes left
    // before Raw allocates for it, and a zero timescale or nominal rate is refused.
    if (!d.Dword(&out->timescale) || out->timescale == 0 || !d.Dword(&out->width) ||
        !d.Dword(&out->height) || !d.Dword(&out->blockBytes) || !d.Dword(&out->nominalRate) ||
        out->nominalRate == 0 || !d.Signed(&out->defaultDuration) ||
        !d.Bounded(d.Remaining(), &entryBytes) || !d.Raw(entryBytes, &out->sampleEntry) ||
        !d.Bounded(0x7FFF, &language)) {  // 15 bits: three 5-bit letters
        return false;
    }
    out->language = static_cast<WORD>(language);
    return true;
}

// Times and offsets are stored as differences from the previous one of the same track in
// the same record: most of them then take one to three bytes.
struct Previous {
    LONGLONG start = 0;
    LONGLONG offset = 0;
};

void EncodeEntry(Encoder& e, const IndexEntry& entry, Previous& previous) {
    // Kind and sync share one byte: a sync sample is 08, a chunk 01.
    e.Byte(static_cast<BYTE>(static_cast<BYTE>(entry.kind) | (entry.sync ? kSyncFlag : 0)));
    switch (entry.kind) {
        case IndexEntry::Kind::kSample:
            e.Number(static_cast<ULONGLONG>(entry.count));
            e.Signed(Delta(entry.start, previous.start));
            // The stop is taken from the sample's own start, so it costs only the duration: start
            // 333333 and stop 666666 store a span of 333333, three bytes after zigzag.
            e.Signed(Delta(entry.stop, entry.start));
            previous.start = entry.start;
            break;
        case IndexEntry::Kind::kChunk:
        case IndexEntry::Kind::kUnits:
            e.Signed(Delta(entry.offset, previous.offset));
            e.Number(static_cast<ULONGLONG>(entry.count));
            previous.offset = entry.offset;
            break;
        case IndexEntry::Kind::kFirstStart:
        case IndexEntry::Kind::kStreamStart:
            // Stored whole, without moving previous.start; DecodeEntry must leave it alone too, or
            // later sample starts would shift.
            e.Signed(entry.start);
            break;
    }
}

bool DecodeEntry(Decoder& d, IndexEntry* entry, Previous& previous) {
    BYTE head = 0;
    if (!d.Byte(&head) || (head & ~(kKindMask | kSyncFlag)) != 0) return false;
    const BYTE kind = head & kKindMask;
    // Checked before the cast so that entry->kind is always a named enumerator.
    if (kind > static_cast<BYTE>(IndexEntry::Kind::kStreamStart)) return false;
    entry->kind = static_cast<IndexEntry::Kind>(kind);
    entry->sync = (head & kSyncFlag) != 0;
    if (entry->sync && entry->kind != IndexEntry::Kind::kSample) return false;
    LONGLONG delta = 0;
    switch (entry->kind) {
        case IndexEntry::Kind::kSample: {
            LONGLONG span = 0;
            if (!d.Count(&entry->count) || !d.Signed(&delta) || !d.Signed(&span)) return false;
            entry->start = Undelta(previous.start, delta);
            entry->stop = Undelta(entry->start, span);
            previous.start = entry->start;
            return true;
        }
        case IndexEntry::Kind::kChunk:
        case IndexEntry::Kind::kUnits:
            // A chunk or unit run must hold something, while a sample may have a stored size of 0.
            if (!d.Signed(&delta) || !d.Count(&entry->count) || entry->count == 0) return false;
            entry->offset = Undelta(previous.offset, delta);
            // The modular sum can come out negative, so the sign is tested before the unsigned
            // comparison.
            if (entry->offset < 0 || static_cast<ULONGLONG>(entry->offset) > kMaxOffset)
                return false;
            previous.offset = entry->offset;
            return true;
        case IndexEntry::Kind::kFirstStart:
        case IndexEntry::Kind::kStreamStart:
            return d.Signed(&entry->start);
    }
    return false;
}

}  // namespace

// 32-bit FNV-1a: tells a record torn by a crash or damaged on disk from a whole one. It is
// no protection against tampering, which the cipher does not offer either.
DWORD CheckpointCheckValue(const BYTE* data, size_t size) {
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Tracks must come in strictly rising index order, each index below trackCount, or
// DecodeCheckpoint refuses the record.
std::vector<BYTE> EncodeCheckpoint(const Checkpoint& checkpoint) {
    Encoder e;
    e.Raw(kTag, sizeof kTag);
    e.Byte(kVersion);
    e.Number(checkpoint.sequence);
    e.Number(checkpoint.trackCount);
    e.Number(checkpoint.tracks.size());
    for (const CheckpointTrack& track : checkpoint.tracks) {
        e.Number(track.index);
        e.Byte(track.description ? 1 : 0);
        if (track.description) EncodeDescription(e, *track.description);
        e.Number(track.entries.size());
        // Starting from zero for each track lets a record be decoded without any earlier one; the
        // decoder resets at the same point.
        Previous previous;
        for (const IndexEntry& entry : track.entries) EncodeEntry(e, entry, previous);
    }
    e.Check();
    return e.Take();
}

CheckpointStatus DecodeCheckpoint(const BYTE* data, size_t size, Checkpoint* out) {
    // The shortest size let through is 4 + 1 + 4 = 9 bytes, which keeps the subtraction and the
    // reads of the check value in bounds. A foreign tag is reported before the check value is
    // looked at, so other payloads do not count as damaged.
    if (data == nullptr || size < sizeof kTag + 1 + kCheckBytes ||
        std::memcmp(data, kTag, sizeof kTag) != 0) {
        return CheckpointStatus::kNotCheckpoint;
    }
    const size_t body = size - kCheckBytes;
    const DWORD stored = (static_cast<DWORD>(data[body]) << 24) |
                         (static_cast<DWORD>(data[body + 1]) << 16) |
                         (static_cast<DWORD>(data[body + 2]) << 8) | data[body + 3];
    // From here on the bytes match their check value, so any failure below is kMalformed rather
    // than kDamaged.
    if (stored != CheckpointCheckValue(data, body)) return CheckpointStatus::kDamaged;

    // The decoder sees neither the tag nor the check value, so Remaining reaches 0 exactly at the
    // end of the last section.
    Decoder d(data + sizeof kTag, body - sizeof kTag);
    Checkpoint checkpoint;
    BYTE version = 0;
    ULONGLONG trackCount = 0;
    ULONGLONG sections = 0;
    if (!d.Byte(&version) || version != kVersion || !d.Dword(&checkpoint.sequence) ||
        !d.Bounded(kMaxTracks, &trackCount) || !d.Bounded(trackCount, &sections)) {
        return CheckpointStatus::kMalformed;
    }
    checkpoint.trackCount = static_cast<DWORD>(trackCount);
    for (ULONGLONG s = 0; s < sections; ++s) {
        CheckpointTrack track;
        bool described = false;
        ULONGLONG entries = 0;
        // Sections may skip tracks but not repeat or reorder them: with trackCount 3, indices 0, 2
        // pass and 2, 0 or 1, 1 fail.
        if (!d.Dword(&track.index) || track.index >= trackCount ||
            (!checkpoint.tracks.empty() && track.index <= checkpoint.tracks.back().index) ||
            !d.Flag(&described)) {
            return CheckpointStatus::kMalformed;
        }
        if (described) {
            track.description.emplace();
            if (!DecodeDescription(d, &*track.description)) return CheckpointStatus::kMalformed;
        }
        // Every entry takes at least two bytes: a count beyond that is cut short anyway.
        if (!d.Bounded(d.Remaining() / 2, &entries)) return CheckpointStatus::kMalformed;
        // The bound above also limits this allocation: 100 bytes left allow at most 50 entries,
        // whatever the count claims.
        track.entries.resize(static_cast<size_t>(entries));
        Previous previous;
        for (IndexEntry& entry : track.entries) {
            if (!DecodeEntry(d, &entry, previous)) return CheckpointStatus::kMalformed;
        }
        checkpoint.tracks.push_back(std::move(track));
    }
    // Leftover bytes mean the counts and the content disagree. Until this test passes *out is
    // untouched, so a caller keeps its old checkpoint on any failure.
    if (d.Remaining() != 0) return CheckpointStatus::kMalformed;
    *out = std::move(checkpoint);
    return CheckpointStatus::kOk;
}

}  // namespace Muxer
