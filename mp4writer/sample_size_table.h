// The sample size box (stsz, ISO/IEC 14496-12 8.7.3): one common size while every sample
// has had the same size, the explicit per-sample list from the first differing one on.
#pragma once

#include "mp4base/atom.h"
#include "mp4writer/block_table.h"

namespace Muxer {

class SampleSizeTable {
  public:
    void Add(LONG size);
    // n samples of one byte each: the index form of raw sound, one sample per block.
    void AddUnits(LONG n);
    void Write(Mp4::Atom& stbl) const;

  private:
    BlockTable sizes_{4};
    LONG commonSize_ = 0;
    LONG pendingRun_ = 0;  // samples of the common size not yet in sizes_
    LONG sampleCount_ = 0;
};

}  // namespace Muxer
