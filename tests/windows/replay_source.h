// A push source that replays recorded samples, one pin per stream, each with the bytes,
// times and flags it was recorded with.
#pragma once

#include <vector>

#include "baseclasses/mtype.h"
#include "baseclasses/samplesink.h"
#include "baseclasses/source.h"

struct RecordedStream {
    CMediaType type;
    std::vector<DeliveredSample> samples;
};

class ReplaySource : public CSource {
  public:
    // One reference, for the caller. The streams must outlive the source.
    static ReplaySource* Create(const std::vector<RecordedStream>& streams);
    IPin* Output(int n) { return GetPin(n); }

  private:
    explicit ReplaySource(HRESULT* phr);
};
