// The sync sample box (stss, ISO/IEC 14496-12 8.6.2): absent while every sample is a sync
// sample, else the 1-based numbers of the sync samples.
#pragma once

#include "mp4base/atom.h"
#include "mp4writer/block_table.h"

namespace Muxer {

class SyncSampleTable {
  public:
    void Add(bool sync);
    void Write(Mp4::Atom& stbl) const;

  private:
    LONG sampleCount_ = 0;
    bool allSync_ = true;
    BlockTable entries_{4};
};

}  // namespace Muxer
