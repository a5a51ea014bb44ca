#include "mp4base/checkpoint_record.h"

#include <cstring>
#include <limits>

namespace Mp4 {

namespace {

constexpr BYTE kTag[4] = {'t', 'l', 'v', 'c'};
constexpr BYTE kVersion = 1;
constexpr size_t kCheckBytes = 4;
// Far more tracks than a graph connects; a larger count is a damaged record.
constexpr ULONGLONG kMaxTracks = 4096;
// Image positions stay far below this; sums of a position and a size cannot overflow.
constexpr ULONGLONG kMaxOffset = static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max()) / 4;

ULONGLONG ZigZag(LONGLONG v) {
    return (static_cast<ULONGLONG>(v) << 1) ^ static_cast<ULONGLONG>(v >> 63);
}

LONGLONG UnZigZag(ULONGLONG v) {
    return static_cast<LONGLONG>((v >> 1) ^ (~(v & 1) + 1));
}

// Differences are taken modulo 2^64 so that any two stored values have one.
LONGLONG Delta(LONGLONG value, LONGLONG previous) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(value) - static_cast<ULONGLONG>(previous));
}

LONGLONG Undelta(LONGLONG previous, LONGLONG delta) {
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(previous) + static_cast<ULONGLONG>(delta));
}

class Encoder {
  public:
    void Byte(BYTE v) { bytes_.push_back(v); }
    void Raw(const BYTE* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    void Number(ULONGLONG v) {
        do {
            const BYTE low = static_cast<BYTE>(v & 0x7F);
            v >>= 7;
            Byte(v != 0 ? static_cast<BYTE>(low | 0x80) : low);
        } while (v != 0);
    }
    void Signed(LONGLONG v) { Number(ZigZag(v)); }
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

    size_t Remaining() const { return size_ - at_; }
    bool Byte(BYTE* v) {
        if (at_ >= size_) return false;
        *v = data_[at_++];
        return true;
    }
    bool Raw(size_t n, std::vector<BYTE>* out) {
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
        return false;
    }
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
    if (!d.Dword(&out->handlerType) || !d.Byte(&kinds) || kinds > 7) return false;
    out->video = (kinds & 1) != 0;
    out->audio = (kinds & 2) != 0;
    out->blockIndexed = (kinds & 4) != 0;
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

// Times and offsets are stored as differences from the previous ones of the same track in
// the same record, and runs of samples share one head: a sample of a steady stream then
// takes three to five bytes (its size, a start that follows the previous stop, an
// unchanged span).
struct Previous {
    LONGLONG stop = 0;
    LONGLONG span = 0;
    LONGLONG offset = 0;
};

constexpr BYTE kSampleRun = static_cast<BYTE>(IndexEntry::Kind::kSample);
constexpr size_t kSampleBytes = 3;  // the least a sample of a run takes

void EncodeSample(Encoder& e, const IndexEntry& entry, Previous& previous) {
    e.Number((static_cast<ULONGLONG>(entry.count) << 1) | (entry.sync ? 1 : 0));
    const LONGLONG span = Delta(entry.stop, entry.start);
    e.Signed(Delta(entry.start, previous.stop));
    e.Signed(Delta(span, previous.span));
    previous.stop = entry.stop;
    previous.span = span;
}

bool DecodeSample(Decoder& d, IndexEntry* entry, Previous& previous) {
    ULONGLONG sized = 0;
    LONGLONG start = 0;
    LONGLONG span = 0;
    if (!d.Bounded((static_cast<ULONGLONG>(std::numeric_limits<LONG>::max()) << 1) | 1, &sized) ||
        !d.Signed(&start) || !d.Signed(&span)) {
        return false;
    }
    entry->kind = IndexEntry::Kind::kSample;
    entry->count = static_cast<LONG>(sized >> 1);
    entry->sync = (sized & 1) != 0;
    entry->start = Undelta(previous.stop, start);
    previous.span = Undelta(previous.span, span);
    entry->stop = Undelta(entry->start, previous.span);
    previous.stop = entry->stop;
    return true;
}

// Writes the entries as groups: a run of samples, or one entry of another kind.
void EncodeEntries(Encoder& e, const std::vector<IndexEntry>& entries) {
    size_t groups = 0;
    Encoder body;
    Previous previous;
    for (size_t i = 0; i < entries.size(); ++groups) {
        const IndexEntry& entry = entries[i];
        if (entry.kind == IndexEntry::Kind::kSample) {
            size_t run = i;
            while (run < entries.size() && entries[run].kind == IndexEntry::Kind::kSample) ++run;
            body.Byte(kSampleRun);
            body.Number(run - i);
            for (; i < run; ++i) EncodeSample(body, entries[i], previous);
            continue;
        }
        body.Byte(static_cast<BYTE>(entry.kind));
        if (entry.kind == IndexEntry::Kind::kChunk || entry.kind == IndexEntry::Kind::kUnits) {
            body.Signed(Delta(entry.offset, previous.offset));
            body.Number(static_cast<ULONGLONG>(entry.count));
            previous.offset = entry.offset;
        } else {
            body.Signed(entry.start);
        }
        ++i;
    }
    e.Number(groups);
    const std::vector<BYTE> bytes = body.Take();
    e.Raw(bytes.data(), bytes.size());
}

bool DecodeEntries(Decoder& d, std::vector<IndexEntry>* entries) {
    ULONGLONG groups = 0;
    // Every group takes at least two bytes: a count beyond that is cut short anyway.
    if (!d.Bounded(d.Remaining() / 2, &groups)) return false;
    Previous previous;
    for (ULONGLONG g = 0; g < groups; ++g) {
        BYTE kind = 0;
        if (!d.Byte(&kind) || kind > static_cast<BYTE>(IndexEntry::Kind::kStreamStart))
            return false;
        if (kind == kSampleRun) {
            ULONGLONG run = 0;
            if (!d.Bounded(d.Remaining() / kSampleBytes, &run) || run == 0) return false;
            for (ULONGLONG i = 0; i < run; ++i) {
                IndexEntry entry;
                if (!DecodeSample(d, &entry, previous)) return false;
                entries->push_back(entry);
            }
            continue;
        }
        IndexEntry entry;
        entry.kind = static_cast<IndexEntry::Kind>(kind);
        if (entry.kind == IndexEntry::Kind::kChunk || entry.kind == IndexEntry::Kind::kUnits) {
            LONGLONG delta = 0;
            if (!d.Signed(&delta) || !d.Count(&entry.count) || entry.count == 0) return false;
            entry.offset = Undelta(previous.offset, delta);
            if (entry.offset < 0 || static_cast<ULONGLONG>(entry.offset) > kMaxOffset) return false;
            previous.offset = entry.offset;
        } else if (!d.Signed(&entry.start)) {
            return false;
        }
        entries->push_back(entry);
    }
    return true;
}

}  // namespace

// 32-bit FNV-1a: tells a record torn by a crash or damaged on disk from a whole one. It is
// no protection against tampering, which the cipher does not offer either.
DWORD CheckpointCheckValue(const BYTE* data, size_t size) {
    DWORD hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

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
        EncodeEntries(e, track.entries);
    }
    e.Check();
    return e.Take();
}

CheckpointStatus DecodeCheckpoint(const BYTE* data, size_t size, Checkpoint* out) {
    if (data == nullptr || size < sizeof kTag + 1 + kCheckBytes ||
        std::memcmp(data, kTag, sizeof kTag) != 0) {
        return CheckpointStatus::kNotCheckpoint;
    }
    const size_t body = size - kCheckBytes;
    const DWORD stored = (static_cast<DWORD>(data[body]) << 24) |
                         (static_cast<DWORD>(data[body + 1]) << 16) |
                         (static_cast<DWORD>(data[body + 2]) << 8) | data[body + 3];
    if (stored != CheckpointCheckValue(data, body)) return CheckpointStatus::kDamaged;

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
        if (!d.Dword(&track.index) || track.index >= trackCount ||
            (!checkpoint.tracks.empty() && track.index <= checkpoint.tracks.back().index) ||
            !d.Flag(&described)) {
            return CheckpointStatus::kMalformed;
        }
        if (described) {
            track.description.emplace();
            if (!DecodeDescription(d, &*track.description)) return CheckpointStatus::kMalformed;
        }
        if (!DecodeEntries(d, &track.entries)) return CheckpointStatus::kMalformed;
        checkpoint.tracks.push_back(std::move(track));
    }
    if (d.Remaining() != 0) return CheckpointStatus::kMalformed;
    *out = std::move(checkpoint);
    return CheckpointStatus::kOk;
}

}  // namespace Mp4
