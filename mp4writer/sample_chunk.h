// A run of consecutive samples of one track that will be stored contiguously as one chunk.
// It holds a reference to each sample until it is written or dropped.
#pragma once

#include <memory>
#include <vector>

#include "platform/com_holder.h"
#include "platform/imediasample.h"

namespace Muxer {

class SampleChunk {
  public:
    // packed: the track stores raw sound indexed per block.
    explicit SampleChunk(bool packed) : packed_(packed) {}
    SampleChunk(const SampleChunk&) = delete;
    SampleChunk& operator=(const SampleChunk&) = delete;

    // Takes a reference to the sample and widens the chunk's time span by its times.
    void Add(IMediaSample* sample);

    bool Packed() const { return packed_; }
    // Smallest start and greatest stop of its time-stamped samples; 0 while it has none.
    REFERENCE_TIME EarliestStart() const { return earliestStart_; }
    REFERENCE_TIME LatestStop() const { return latestStop_; }
    // Sum of the samples' actual data lengths.
    LONGLONG Bytes() const { return bytes_; }
    size_t SampleCount() const { return samples_.size(); }
    const std::vector<ComHolder<IMediaSample>>& Samples() const { return samples_; }

  private:
    bool packed_;
    bool timed_ = false;
    REFERENCE_TIME earliestStart_ = 0;
    REFERENCE_TIME latestStop_ = 0;
    LONGLONG bytes_ = 0;
    std::vector<ComHolder<IMediaSample>> samples_;
};

using SampleChunkPtr = std::shared_ptr<SampleChunk>;

}  // namespace Muxer
