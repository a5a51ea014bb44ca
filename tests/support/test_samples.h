// Media samples for tests: CBufferedMediaSample objects filled with a byte pattern, held
// through a handle that releases them.
#pragma once

#include <cstring>
#include <memory>

#include "mux/buffered_media_sample.h"

struct SampleRelease {
    void operator()(IMediaSample* sample) const { sample->Release(); }
};
using SamplePtr = std::unique_ptr<IMediaSample, SampleRelease>;

// A sample of `bytes` bytes of `fill`; start == stop == 0 leaves it without time stamps.
inline SamplePtr MakeSample(LONG bytes, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = true,
                            BYTE fill = 0xAB) {
    CBufferedMediaSample* sample = CBufferedMediaSample::WithBuffer(bytes);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (bytes > 0) std::memset(data, fill, static_cast<size_t>(bytes));
    sample->SetActualDataLength(bytes);
    if (start != 0 || stop != 0) sample->SetTime(&start, &stop);  // 0, 0: untimed
    sample->SetSyncPoint(sync ? TRUE : FALSE);
    return SamplePtr(sample);
}

// The same with the given bytes.
inline SamplePtr MakeSample(const BYTE* bytes, LONG count, REFERENCE_TIME start,
                            REFERENCE_TIME stop, bool sync = true) {
    SamplePtr sample = MakeSample(count, start, stop, sync);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (count > 0) std::memcpy(data, bytes, static_cast<size_t>(count));
    return sample;
}
