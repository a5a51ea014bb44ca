#include "mp4writer/sample_chunk.h"

#include <algorithm>

namespace Muxer {

void SampleChunk::Add(IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        // The first time-stamped sample sets the span, whatever untimed ones came before.
        if (!timed_) {
            timed_ = true;
            earliestStart_ = start;
            latestStop_ = stop;
        } else {
            earliestStart_ = std::min(earliestStart_, start);
            latestStop_ = std::max(latestStop_, stop);
        }
    }
    bytes_ += sample->GetActualDataLength();
    samples_.push_back(ShareReference(sample));
}

}  // namespace Muxer
