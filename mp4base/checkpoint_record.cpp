#include "mp4base/checkpoint_record.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Mp4 {

namespace {

constexpr BYTE kTag[4] = {'t', 'l', 'v', 'c'};
// 1: every sample its own size, start and span (builds before the packed runs); 2: runs
// of samples packed, every record on its own; 3: as 2, continuing from the records before
// (CheckpointCarry), which the writer writes. All are read.
constexpr BYTE kFirstVersion = 1;
constexpr BYTE kCarriedVersion = 3;
constexpr BYTE kVersion = 3;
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
    // The bytes not read yet, for a bit stream inside the record; Skip moves past them.
    const BYTE* Rest() const { return data_ + at_; }
    void Skip(size_t n) { at_ += n; }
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

// Bits least significant first, packed into bytes.
class BitWriter {
  public:
    void Put(ULONGLONG v, int width) {
        for (int i = 0; i < width; ++i, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<BYTE>(bytes_.back() | (((v >> i) & 1) << (bits_ % 8)));
        }
    }
    // Rice code: v >> k as that many 1 bits and a 0, then the k low bits.
    void Rice(ULONGLONG v, int k) {
        for (ULONGLONG q = v >> k; q > 0; --q) Put(1, 1);
        Put(0, 1);
        Put(v, k);
    }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

  private:
    std::vector<BYTE> bytes_;
    size_t bits_ = 0;
};

class BitReader {
  public:
    BitReader(const BYTE* data, size_t size) : data_(data), bits_(size * 8) {}
    bool Get(int width, ULONGLONG* v) {
        if (static_cast<size_t>(width) > bits_ - at_) return false;
        *v = 0;
        for (int i = 0; i < width; ++i, ++at_)
            *v |= static_cast<ULONGLONG>((data_[at_ / 8] >> (at_ % 8)) & 1) << i;
        return true;
    }
    // Bounded by the bits there are, whatever the stream holds.
    bool Rice(int k, ULONGLONG* v) {
        ULONGLONG q = 0;
        for (ULONGLONG bit = 1; bit != 0; ++q) {
            if (!Get(1, &bit)) return false;
        }
        --q;
        ULONGLONG low = 0;
        if (q > (std::numeric_limits<ULONGLONG>::max() >> k) || !Get(k, &low)) return false;
        *v = (q << k) | low;
        return true;
    }
    size_t BytesUsed() const { return (at_ + 7) / 8; }

  private:
    const BYTE* data_;
    size_t bits_;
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

// Times and offsets are stored as differences from the previous ones of the same track (in
// the same record before version 3), and runs of samples share one head. Version 1 gave
// each sample of a run its size, its start after the previous stop and its span after the
// previous span, three to five bytes for a steady stream; it is still read.
using Previous = CheckpointCarry::Track;

constexpr BYTE kSampleRun = static_cast<BYTE>(IndexEntry::Kind::kSample);
constexpr size_t kSampleBytes = 3;  // the least a sample of a run takes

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

// A packed run (version 2) of a steady stream costs about a byte a sample:
//   count; key frames: 0 none, 1 all, 2 a bit per sample;
//   sizes: a middle size, and each size's difference from it (zigzag) Rice coded with the
//   run's best parameter;
//   times: a code per sample, 0..8 for a start of the previous stop -1, 0 or +1 (code / 3
//   - 1) and a span of the previous span -1, 0 or +1 (code % 3 - 1), which covers a rate
//   rounded to 100 ns, or 9 for a start and span given after the bits, as differences like
//   version 1's. The run names the codes it uses (a mask) and gives each sample the index
//   of its code among them in as few bits as they need, one at least, so that a record
//   never claims more samples than eight a byte.
// The bits (key frames, sizes, codes) follow the head as one stream padded to a byte.
enum class RunSync : BYTE { kNone, kAll, kEach };
constexpr ULONGLONG kExplicitTimes = 9;
constexpr ULONGLONG kTimeCodes = 10;
constexpr ULONGLONG kRunSamplesPerByte = 8;
constexpr int kMostRiceBits = 40;  // the zigzag of two sizes' difference has 33 bits at most

int BitWidth(ULONGLONG v) {
    int width = 0;
    for (; v != 0; v >>= 1) ++width;
    return width;
}

ULONGLONG TimeCode(const IndexEntry& sample, const Previous& previous, LONGLONG* startStep,
                   LONGLONG* spanStep) {
    *startStep = Delta(sample.start, previous.stop);
    *spanStep = Delta(Delta(sample.stop, sample.start), previous.span);
    if (*startStep < -1 || *startStep > 1 || *spanStep < -1 || *spanStep > 1) return kExplicitTimes;
    return static_cast<ULONGLONG>((*startStep + 1) * 3 + *spanStep + 1);
}

void EncodeRun(Encoder& e, const IndexEntry* samples, size_t n, Previous& previous) {
    size_t syncs = 0;
    std::vector<LONGLONG> sizes(n);
    for (size_t i = 0; i < n; ++i) {
        syncs += samples[i].sync ? 1 : 0;
        sizes[i] = samples[i].count;
    }
    std::vector<LONGLONG> sorted = sizes;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<LONG>(n / 2), sorted.end());
    // Sizes are never negative in a track; a damaged one stays out of range as it is.
    const LONGLONG middle = sorted[n / 2];
    std::vector<ULONGLONG> differences(n);
    for (size_t i = 0; i < n; ++i) differences[i] = ZigZag(sizes[i] - middle);
    int k = 0;
    ULONGLONG best = std::numeric_limits<ULONGLONG>::max();
    for (int bits = 0; bits <= kMostRiceBits; ++bits) {
        ULONGLONG cost = 0;
        for (ULONGLONG d : differences) cost += (d >> bits) + 1 + static_cast<ULONGLONG>(bits);
        if (cost < best) best = cost, k = bits;
    }

    std::vector<ULONGLONG> codes(n);
    ULONGLONG used = 0;
    Encoder given;
    for (size_t i = 0; i < n; ++i) {
        LONGLONG startStep = 0;
        LONGLONG spanStep = 0;
        codes[i] = TimeCode(samples[i], previous, &startStep, &spanStep);
        used |= 1ULL << codes[i];
        if (codes[i] == kExplicitTimes) {
            given.Signed(startStep);
            given.Signed(spanStep);
        }
        previous.stop = samples[i].stop;
        previous.span = Delta(samples[i].stop, samples[i].start);
    }
    ULONGLONG index[kTimeCodes] = {};
    ULONGLONG kinds = 0;
    for (ULONGLONG c = 0; c < kTimeCodes; ++c) {
        if ((used >> c) & 1) index[c] = kinds++;
    }
    const int codeBits = std::max(1, BitWidth(kinds - 1));

    const RunSync sync = syncs == 0 ? RunSync::kNone : syncs == n ? RunSync::kAll : RunSync::kEach;
    e.Number(n);
    e.Byte(static_cast<BYTE>(sync));
    e.Number(static_cast<ULONGLONG>(middle));
    e.Byte(static_cast<BYTE>(k));
    e.Number(used);
    BitWriter bits;
    for (size_t i = 0; sync == RunSync::kEach && i < n; ++i) bits.Put(samples[i].sync ? 1 : 0, 1);
    for (ULONGLONG d : differences) bits.Rice(d, k);
    for (ULONGLONG c : codes) bits.Put(index[c], codeBits);
    e.Raw(bits.Bytes().data(), bits.Bytes().size());
    const std::vector<BYTE> explicitTimes = given.Take();
    e.Raw(explicitTimes.data(), explicitTimes.size());
}

bool DecodeRun(Decoder& d, std::vector<IndexEntry>* entries, Previous& previous) {
    ULONGLONG n = 0;
    BYTE sync = 0;
    ULONGLONG middle = 0;
    BYTE k = 0;
    ULONGLONG used = 0;
    if (!d.Bounded(d.Remaining() * kRunSamplesPerByte, &n) || n == 0 || !d.Byte(&sync) ||
        sync > static_cast<BYTE>(RunSync::kEach) ||
        !d.Bounded(std::numeric_limits<LONG>::max(), &middle) || !d.Byte(&k) || k > kMostRiceBits ||
        !d.Bounded((1ULL << kTimeCodes) - 1, &used) || used == 0) {
        return false;
    }
    ULONGLONG codeOf[kTimeCodes] = {};
    ULONGLONG kinds = 0;
    for (ULONGLONG c = 0; c < kTimeCodes; ++c) {
        if ((used >> c) & 1) codeOf[kinds++] = c;
    }
    const int codeBits = std::max(1, BitWidth(kinds - 1));

    BitReader bits(d.Rest(), d.Remaining());
    std::vector<IndexEntry> run(n);
    for (IndexEntry& entry : run) {
        ULONGLONG flag = 0;
        if (sync == static_cast<BYTE>(RunSync::kEach) && !bits.Get(1, &flag)) return false;
        entry.sync = sync == static_cast<BYTE>(RunSync::kAll) || flag != 0;
    }
    for (IndexEntry& entry : run) {
        ULONGLONG difference = 0;
        if (!bits.Rice(k, &difference)) return false;
        const LONGLONG size = static_cast<LONGLONG>(middle) + UnZigZag(difference);
        if (difference > (1ULL << 33) || size < 0 || size > std::numeric_limits<LONG>::max())
            return false;
        entry.count = static_cast<LONG>(size);
    }
    std::vector<ULONGLONG> codes(n);
    for (ULONGLONG& code : codes) {
        ULONGLONG i = 0;
        if (!bits.Get(codeBits, &i) || i >= kinds) return false;
        code = codeOf[i];
    }
    d.Skip(bits.BytesUsed());
    for (size_t i = 0; i < n; ++i) {
        IndexEntry& entry = run[i];
        LONGLONG startStep = static_cast<LONGLONG>(codes[i] / 3) - 1;
        LONGLONG spanStep = static_cast<LONGLONG>(codes[i] % 3) - 1;
        if (codes[i] == kExplicitTimes && (!d.Signed(&startStep) || !d.Signed(&spanStep)))
            return false;
        entry.start = Undelta(previous.stop, startStep);
        previous.span = Undelta(previous.span, spanStep);
        entry.stop = Undelta(entry.start, previous.span);
        previous.stop = entry.stop;
    }
    entries->insert(entries->end(), run.begin(), run.end());
    return true;
}

// Writes the entries as groups: a run of samples, or one entry of another kind.
void EncodeEntries(Encoder& e, const std::vector<IndexEntry>& entries, Previous& previous) {
    size_t groups = 0;
    Encoder body;
    for (size_t i = 0; i < entries.size(); ++groups) {
        const IndexEntry& entry = entries[i];
        if (entry.kind == IndexEntry::Kind::kSample) {
            size_t run = i;
            while (run < entries.size() && entries[run].kind == IndexEntry::Kind::kSample) ++run;
            body.Byte(kSampleRun);
            EncodeRun(body, &entries[i], run - i, previous);
            i = run;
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

bool DecodeEntries(Decoder& d, BYTE version, std::vector<IndexEntry>* entries, Previous& previous) {
    ULONGLONG groups = 0;
    // Every group takes at least two bytes: a count beyond that is cut short anyway.
    if (!d.Bounded(d.Remaining() / 2, &groups)) return false;
    for (ULONGLONG g = 0; g < groups; ++g) {
        BYTE kind = 0;
        if (!d.Byte(&kind) || kind > static_cast<BYTE>(IndexEntry::Kind::kStreamStart))
            return false;
        if (kind == kSampleRun && version != kFirstVersion) {
            if (!DecodeRun(d, entries, previous)) return false;
            continue;
        }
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

std::vector<BYTE> EncodeCheckpoint(const Checkpoint& checkpoint, CheckpointCarry* carry) {
    CheckpointCarry alone;
    CheckpointCarry& from = carry != nullptr ? *carry : alone;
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
        EncodeEntries(e, track.entries, from.tracks[track.index]);
    }
    e.Check();
    return e.Take();
}

CheckpointStatus DecodeCheckpoint(const BYTE* data, size_t size, Checkpoint* out,
                                  CheckpointCarry* carry) {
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
    if (!d.Byte(&version) || version < kFirstVersion || version > kVersion ||
        !d.Dword(&checkpoint.sequence) || !d.Bounded(kMaxTracks, &trackCount) ||
        !d.Bounded(trackCount, &sections)) {
        return CheckpointStatus::kMalformed;
    }
    checkpoint.trackCount = static_cast<DWORD>(trackCount);
    // Moved on only once the whole record is read.
    CheckpointCarry next = carry != nullptr ? *carry : CheckpointCarry{};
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
        Previous alone;
        Previous& previous = version >= kCarriedVersion ? next.tracks[track.index] : alone;
        if (!DecodeEntries(d, version, &track.entries, previous))
            return CheckpointStatus::kMalformed;
        checkpoint.tracks.push_back(std::move(track));
    }
    if (d.Remaining() != 0) return CheckpointStatus::kMalformed;
    *out = std::move(checkpoint);
    if (carry != nullptr) *carry = std::move(next);
    return CheckpointStatus::kOk;
}

}  // namespace Mp4
