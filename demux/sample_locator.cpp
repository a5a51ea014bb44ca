/*
 * Maps a sample number to its byte offset and size by combining three tables: sizes, runs of
 * chunks with equal sample counts, and chunk offsets. Opening checks them in that order, because
 * the runs are capped by the sample count and the count is then cut to what the chunks hold. A
 * lookup moves the run cursor to the sample's run, divides to find the chunk and adds the sizes of
 * the samples before it there. Checkpoint sums and the last position found keep those additions
 * short. Any later cut of the count has to reset the cursor and that position.
 */
#include "demux/sample_locator.h"

#include <algorithm>

#include "mp4base/box_layout.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

// Sample numbers and sizes both stay below 2^31, so the bytes before a sample in its chunk stay
// below 2^62. With chunk offsets capped here, their sum fits a LONGLONG.
constexpr LONGLONG kMaxOffset = 1LL << 62;

using Sizes = Mp4::SampleSizeLayout;
using Table = Mp4::TableBoxLayout;

}  // namespace

LONGLONG SampleLocator::Runs::RunSamples(LONG run) const {
    // A run never needs to cover more samples than the track has; the cap keeps sums small.
    if (run + 1 >= RunCount()) return sampleCount_;
    LONGLONG chunks = FirstChunk(run + 1) - FirstChunk(run);
    LONGLONG perChunk = PerChunk(run);
    // Compared by division because both factors can be near 2^32 and their product would overflow.
    // With 100 samples, 3 chunks of 40 give 3 > 100 / 40 = 2, so the cap of 100 is returned.
    if (chunks > sampleCount_ / perChunk) return sampleCount_;
    return std::min(chunks * perChunk, sampleCount_);
}

ParseStatus SampleLocator::Open(Atom* stbl) {
    if (stbl == nullptr) return {Fault::kMissing, "stbl", ""};
    ParseStatus status = OpenSizes(stbl->FindChild(Mp4::BoxType("stsz")));
    if (status) status = OpenRuns(stbl->FindChild(Mp4::BoxType("stsc")));
    if (status) status = OpenChunks(stbl);
    if (!status) return status;
    // A sample past the last chunk has no place in the image; reading it from offset 0
    // would deliver the file's first bytes as media.
    LimitSampleCount(SamplesInChunks());
    return {};
}

// Counts only chunks that have an offset. Take 60 samples, 6 offsets, 10 samples per chunk from
// chunk 0 and 5 from chunk 4: 4 * 10 + 2 * 5 = 50, so the last 10 samples are dropped.
LONG SampleLocator::SamplesInChunks() const {
    LONGLONG held = 0;
    for (LONG k = 0; k < runs_.RunCount() && held < sampleCount_; ++k) {
        LONGLONG end = chunkCount_;
        if (k + 1 < runs_.RunCount()) end = std::min(end, runs_.FirstChunk(k + 1));
        LONGLONG chunks = end - runs_.FirstChunk(k);
        // First chunks rise, so no later run starts inside the table either.
        if (chunks <= 0) break;
        if (chunks > (sampleCount_ - held) / runs_.PerChunk(k)) return sampleCount_;
        held += chunks * runs_.PerChunk(k);
    }
    return static_cast<LONG>(std::min<LONGLONG>(held, sampleCount_));
}

// The count can only shrink. The size checkpoints stay valid, since they sum from sample 0, and
// largestSize_ is kept, so it may exceed the largest sample left.
void SampleLocator::LimitSampleCount(LONG count) {
    if (count < 0 || count >= sampleCount_) return;
    sampleCount_ = count;
    runs_.sampleCount_ = count;
    // Runs are capped by the sample count: walk them again. Fewer samples always fit.
    (void)runCursor_.Open(runs_, 0);
    lastSample_ = -1;
    lastWithin_ = 0;
    lastChunk_ = -1;
}

void SampleLocator::LimitToImage(LONGLONG length) {
    LONGLONG sample = 0;
    for (LONG k = 0; k < runs_.RunCount() && sample < sampleCount_; ++k) {
        LONGLONG end = chunkCount_;
        if (k + 1 < runs_.RunCount()) end = std::min(end, runs_.FirstChunk(k + 1));
        for (LONGLONG chunk = runs_.FirstChunk(k); chunk < end && sample < sampleCount_; ++chunk) {
            const LONGLONG inChunk = std::min(runs_.PerChunk(k), sampleCount_ - sample);
            const LONGLONG offset = ChunkOffset(chunk);
            // An offset past the end leaves no room rather than a negative one. With 100 bytes
            // left and samples of 30, 100 / 30 = 3 samples of this chunk are kept.
            const LONGLONG room = offset > length ? 0 : length - offset;
            if (constantSize_ != 0) {
                const LONGLONG fit = room / constantSize_;
                if (fit < inChunk) return LimitSampleCount(static_cast<LONG>(sample + fit));
                sample += inChunk;
                continue;
            }
            LONGLONG used = 0;
            for (LONGLONG i = 0; i < inChunk; ++i, ++sample) {
                used += SampleSize(static_cast<LONG>(sample));
                if (used > room) return LimitSampleCount(static_cast<LONG>(sample));
            }
        }
    }
}

ParseStatus SampleLocator::OpenSizes(Atom* stsz) {
    stsz_ = HeldBox(stsz);
    if (!stsz_.Valid()) return {Fault::kMissing, "stsz", ""};
    if (!stsz_.Has(0, Sizes::kFirstEntry)) return {Fault::kShort, "stsz", "sample count"};
    const BYTE version = stsz_.U8(Mp4::FullBoxLayout::kVersion);
    if (version != 0) return {Fault::kUndefinedVersion, "stsz", "version", version};
    constantSize_ = stsz_.S32(Sizes::kConstantSize);
    sampleCount_ = stsz_.S32(Sizes::kSampleCount);
    if (constantSize_ < 0) return {Fault::kNegative, "stsz", "sample size", constantSize_};
    if (sampleCount_ < 0) return {Fault::kNegative, "stsz", "sample count", sampleCount_};
    largestSize_ = constantSize_;
    if (constantSize_ != 0) return {};
    // Must come before the reserve and the loop: it ties the claimed count to the bytes the box
    // has.
    if (!stsz_.HasEntries(Sizes::kFirstEntry, sampleCount_, 4))
        return {Fault::kPastBox, "stsz", "sample count", sampleCount_};
    sizeCheckpoints_.reserve(static_cast<size_t>(sampleCount_ / kSizeStride + 1));
    LONGLONG sum = 0;
    for (LONG i = 0; i < sampleCount_; ++i) {
        // Recorded before sample i is added, so entry k covers samples 0 to 64 * k - 1.
        if (i % kSizeStride == 0) sizeCheckpoints_.push_back(sum);
        LONG size = StoredSize(i);
        if (size < 0) return {Fault::kNegative, "stsz", "sample size", size};
        largestSize_ = std::max(largestSize_, size);
        sum += size;
    }
    return {};
}

ParseStatus SampleLocator::OpenRuns(Atom* stsc) {
    stsc_ = HeldBox(stsc);
    if (!stsc_.Valid()) return {Fault::kMissing, "stsc", ""};
    if (!stsc_.Has(0, Table::kFirstEntry)) return {Fault::kShort, "stsc", "entry count"};
    LONG count = stsc_.S32(Table::kEntryCount);
    if (!stsc_.HasEntries(Table::kFirstEntry, count, Mp4::ChunkRunLayout::kSize))
        return {Fault::kPastBox, "stsc", "entry count", count};
    // FirstChunk and PerChunk read through box_ and count_, so both are set before the checks
    // below use them.
    runs_.box_ = &stsc_;
    runs_.count_ = count;
    runs_.sampleCount_ = sampleCount_;
    // First chunks must start at 1 and rise, and every run must hold samples: anything else
    // would make runs overlap or divide by zero.
    for (LONG k = 0; k < count; ++k) {
        if (runs_.PerChunk(k) == 0) return {Fault::kZero, "stsc", "samples per chunk"};
        // Stored chunk numbers are 1-based, so a stored 0 appears here as -1.
        if (runs_.FirstChunk(k) < 0) return {Fault::kZero, "stsc", "first chunk"};
        if (k > 0 && runs_.FirstChunk(k) <= runs_.FirstChunk(k - 1))
            return {Fault::kNotRising, "stsc", "first chunk", runs_.FirstChunk(k) + 1};
    }
    if (!runCursor_.Open(runs_, 0)) return {Fault::kOutOfRange, "stsc", "sample total"};
    return {};
}

ParseStatus SampleLocator::OpenChunks(Atom* stbl) {
    Atom* box = stbl->FindChild(Mp4::BoxType("stco"));
    wideOffsets_ = box == nullptr;
    if (wideOffsets_) box = stbl->FindChild(Mp4::BoxType("co64"));
    const char* name = wideOffsets_ ? "co64" : "stco";
    stco_ = HeldBox(box);
    if (!stco_.Valid()) return {Fault::kMissing, "stco", ""};
    if (!stco_.Has(0, Table::kFirstEntry)) return {Fault::kShort, name, "entry count"};
    chunkCount_ = stco_.S32(Table::kEntryCount);
    if (!stco_.HasEntries(Table::kFirstEntry, chunkCount_, wideOffsets_ ? 8 : 4))
        return {Fault::kPastBox, name, "entry count", chunkCount_};
    // 32-bit offsets cannot reach kMaxOffset and need no such check.
    if (wideOffsets_) {
        for (LONG c = 0; c < chunkCount_; ++c) {
            const ULONGLONG offset = stco_.U64(Table::Entry(c, 8));
            if (offset > static_cast<ULONGLONG>(kMaxOffset))
                return {Fault::kOutOfRange, name, "chunk offset", static_cast<LONGLONG>(offset)};
        }
    }
    return {};
}

// Works on a local copy of the largest size, so a refusal changes nothing. A blockAlign of 4
// allows at most 0x7FFFFFFF / 4 = 536870911 samples per chunk.
bool SampleLocator::UseBlockSize(LONG blockAlign) {
    if (blockAlign <= 0) return false;
    LONGLONG largest = largestSize_;
    for (LONG k = 0; k < runs_.RunCount(); ++k) {
        LONGLONG perChunk = runs_.PerChunk(k);
        if (perChunk > 0x7FFFFFFF / blockAlign) return false;
        largest = std::max(largest, perChunk * blockAlign);
    }
    constantSize_ = blockAlign;
    largestSize_ = static_cast<LONG>(largest);
    return true;
}

LONG SampleLocator::SampleSize(LONG sample) const {
    if (sample < 0 || sample >= sampleCount_) return 0;
    if (constantSize_ != 0) return constantSize_;
    return StoredSize(sample);
}

LONG SampleLocator::StoredSize(LONG sample) const {
    // 4LL makes the product 64-bit; a 32-bit one would overflow from sample 2^29 on.
    return stsz_.S32(Sizes::kFirstEntry + 4LL * sample);
}

// For sample 130 it starts from checkpoint 2, the sum of samples 0 to 127, and adds the sizes of
// 128 and 129. Needs per-sample sizes and a sample below the count, or the checkpoint does not
// exist.
LONGLONG SampleLocator::SizesBefore(LONG sample) const {
    LONG from = sample / kSizeStride * kSizeStride;
    LONGLONG sum = sizeCheckpoints_[static_cast<size_t>(sample / kSizeStride)];
    for (LONG i = from; i < sample; ++i) sum += StoredSize(i);
    return sum;
}

LONGLONG SampleLocator::ChunkOffset(LONGLONG chunk) const {
    if (wideOffsets_) return static_cast<LONGLONG>(stco_.U64(Table::Entry(chunk, 8)));
    return stco_.U32(Table::Entry(chunk, 4));
}

LONGLONG SampleLocator::SampleOffset(LONG sample) {
    if (sample < 0 || sample >= sampleCount_ || !runCursor_.SeekSample(sample)) return 0;
    LONG run = runCursor_.Run();
    LONGLONG perChunk = runs_.PerChunk(run);
    // In a run that starts at sample 40 and chunk 4 with 5 samples per chunk, sample 47 is 7 into
    // the run: chunk 4 + 7 / 5 = 5, position 7 % 5 = 2. OpenRuns has refused a perChunk of 0.
    LONGLONG fromRun = sample - runCursor_.FirstSample();
    LONGLONG chunk = runs_.FirstChunk(run) + fromRun / perChunk;
    LONGLONG within = fromRun % perChunk;
    if (chunk >= chunkCount_) return 0;
    LONGLONG inChunk;
    if (constantSize_ != 0) {
        inChunk = within * constantSize_;
    } else if (chunk == lastChunk_ && sample >= lastSample_ &&
               sample - lastSample_ <= kSizeStride) {
        // lastWithin_ counts the bytes before lastSample_ in this chunk, so adding the sizes from
        // lastSample_ up to this sample is enough.
        inChunk = lastWithin_;
        for (LONG i = lastSample_; i < sample; ++i) inChunk += StoredSize(i);
    } else {
        // After a jump, both sums start at their nearest checkpoints, so each adds at most 63
        // sizes however long the chunk is.
        LONG chunkStart = static_cast<LONG>(sample - within);
        inChunk = SizesBefore(sample) - SizesBefore(chunkStart);
    }
    lastChunk_ = chunk;
    lastSample_ = sample;
    lastWithin_ = inChunk;
    return ChunkOffset(chunk) + inChunk;
}

// Moves the run cursor but not the remembered position. With 5 samples per chunk and sample 47 at
// position 2, the end is 47 - 2 + 5 = 50; the cap matters when the last chunk is only partly used.
LONG SampleLocator::ChunkEnd(LONG sample) {
    if (sample < 0 || sample >= sampleCount_ || !runCursor_.SeekSample(sample)) return 0;
    const LONG run = runCursor_.Run();
    const LONGLONG perChunk = runs_.PerChunk(run);
    const LONGLONG within = (sample - runCursor_.FirstSample()) % perChunk;
    return static_cast<LONG>(std::min<LONGLONG>(sample - within + perChunk, sampleCount_));
}

}  // namespace Demux
