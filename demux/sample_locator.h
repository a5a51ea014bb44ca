// Where each sample of a track lies in the image and how large it is, answered from the
// track's stsz, stsc and stco/co64 boxes (ISO/IEC 14496-12 8.7.3-8.7.5) read in place.
// Sample numbers are 0-based. Lookups move cursors: one thread at a time may use a locator.
#pragma once

#include <vector>

#include "demux/held_box.h"
#include "demux/parse_status.h"
#include "demux/run_cursor.h"
#include "mp4base/box_layout.h"

namespace Demux {

class SampleLocator {
  public:
    SampleLocator() = default;
    // Cursors point into the object's own boxes.
    SampleLocator(const SampleLocator&) = delete;
    SampleLocator& operator=(const SampleLocator&) = delete;

    // Needs stsz (version 0), stsc and stco or else co64, all consistent with their entry
    // counts; a refusal rejects the track. Samples that no chunk holds are left out.
    ParseStatus Open(Atom* stbl);

    LONG SampleCount() const { return sampleCount_; }
    LONG LargestSize() const { return largestSize_; }
    // 0 for samples outside the table.
    LONG SampleSize(LONG sample) const;
    // The size every sample has, or 0 when stsz lists each one.
    LONG ConstantSize() const { return constantSize_; }
    // One past the last sample of the chunk that holds `sample` (at most the sample count);
    // 0 for samples outside the table.
    LONG ChunkEnd(LONG sample);
    // Position of the sample's first byte in the image; 0 for samples outside the table and
    // for samples whose chunk lies past the chunk table.
    LONGLONG SampleOffset(LONG sample);

    // Keeps only the first count samples (when fewer than now): for tracks whose other
    // tables describe fewer samples than stsz lists.
    void LimitSampleCount(LONG count);

    // Ends the track at its first sample whose bytes do not lie wholly within an image of
    // length bytes: counts in the file may claim far more samples than it holds. Costs one
    // step per chunk, or per sample with per-sample sizes.
    void LimitToImage(LONGLONG length);

    // Uncompressed audio stored one byte per sample: from now on every sample is blockAlign
    // bytes, and the largest is a whole chunk of them. False when such a chunk would not fit
    // a 32-bit size.
    [[nodiscard]] bool UseBlockSize(LONG blockAlign);

    // The stsc runs, as the run cursor reads them. Without any run, every chunk holds one
    // sample from the first chunk on.
    class Runs {
      public:
        LONG RunCount() const { return count_ == 0 ? 1 : count_; }
        LONGLONG RunSamples(LONG run) const;
        LONGLONG RunSpan(LONG) const { return 0; }
        // 0-based first chunk and samples per chunk of a run.
        LONGLONG FirstChunk(LONG run) const {
            return count_ == 0 ? 0 : LONGLONG{box_->U32(Field(run, Layout::kFirstChunk))} - 1;
        }
        LONGLONG PerChunk(LONG run) const {
            return count_ == 0 ? 1 : LONGLONG{box_->U32(Field(run, Layout::kSamplesPerChunk))};
        }

      private:
        friend class SampleLocator;
        using Layout = Mp4::ChunkRunLayout;
        static LONGLONG Field(LONG run, LONGLONG field) {
            return Mp4::TableBoxLayout::Entry(run, Layout::kSize) + field;
        }
        const HeldBox* box_ = nullptr;
        LONG count_ = 0;
        LONGLONG sampleCount_ = 0;
    };

  private:
    ParseStatus OpenSizes(Atom* stsz);
    ParseStatus OpenRuns(Atom* stsc);
    ParseStatus OpenChunks(Atom* stbl);
    LONGLONG ChunkOffset(LONGLONG chunk) const;
    // The size stsz lists for the sample; the caller checked that it lists one.
    LONG StoredSize(LONG sample) const;
    // Samples that the chunks of the chunk table hold, at most the sample count.
    LONG SamplesInChunks() const;
    // Sum of the sizes of samples [0, sample), from the checkpoint at or before it.
    LONGLONG SizesBefore(LONG sample) const;

    static constexpr LONG kSizeStride = 64;

    HeldBox stsz_;
    HeldBox stsc_;
    HeldBox stco_;
    LONG sampleCount_ = 0;
    LONG largestSize_ = 0;
    LONG constantSize_ = 0;
    LONG chunkCount_ = 0;
    bool wideOffsets_ = false;
    Runs runs_;
    RunCursor<Runs> runCursor_;
    // Sum of the sizes of samples [0, kSizeStride × k) at index k; only with per-sample sizes.
    std::vector<LONGLONG> sizeCheckpoints_;
    // The last sample located within its chunk, for lookups that move forward.
    LONG lastSample_ = -1;
    LONGLONG lastWithin_ = 0;
    LONGLONG lastChunk_ = -1;
};

}  // namespace Demux
