// The sample-to-chunk (stsc, ISO/IEC 14496-12 8.7.4) and chunk offset (stco/co64, 8.7.5)
// boxes. Offsets stay 32-bit until a chunk starts at 2 GiB or beyond; from then on they go
// to the 64-bit table, and the whole box is written as co64.
#pragma once

#include "mp4base/atom.h"
#include "mp4writer/block_table.h"

namespace Muxer {

class ChunkTable {
  public:
    // One chunk at an absolute image position holding `samples` index samples.
    void AddChunk(LONGLONG offset, LONG samples);
    void WriteSampleToChunk(Mp4::Atom& stbl) const;
    // stco or co64; no box for a track without chunks.
    void WriteChunkOffsets(Mp4::Atom& stbl) const;

  private:
    static constexpr DWORD kSampleDescriptionIndex = 1;

    BlockTable stsc_{4};  // (first chunk, samples per chunk, description index) triples
    LONG chunkCount_ = 0;
    LONG lastSamplesPerChunk_ = 0;
    BlockTable offsets32_{4};
    BlockTable offsets64_{8};
};

}  // namespace Muxer
