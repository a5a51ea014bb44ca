/*
 * Reuses sample copies through a last-in, first-out list under one lock: Take pops a copy or
 * allocates one, Give pushes it back or deletes it, and spareBytes_ tracks the buffers on the
 * list.
 */
#include "mux/sample_pool.h"

#include <new>

#include "mux/buffered_media_sample.h"

SamplePool::~SamplePool() {
    for (CBufferedMediaSample* sample : spares_) delete sample;
}

CBufferedMediaSample* SamplePool::Take() {
    CBufferedMediaSample* sample = nullptr;
    {
        CAutoLock hold(&lock_);
        if (!spares_.empty()) {
            sample = spares_.back();
            spares_.pop_back();
            spareBytes_ -= static_cast<size_t>(sample->bufferSize_);
        }
    }
    if (sample == nullptr) sample = new (std::nothrow) CBufferedMediaSample();
    // Spare or new, the copy holds the pool from here on; shared_from_this needs a pool owned by a
    // shared_ptr, which Create ensures.
    if (sample != nullptr) sample->pool_ = shared_from_this();
    return sample;
}

void SamplePool::Give(CBufferedMediaSample* sample) {
    const size_t bytes = static_cast<size_t>(sample->bufferSize_);
    {
        CAutoLock hold(&lock_);
        if (spares_.size() < kMostSpares && spareBytes_ + bytes <= kSpareBytes) {
            sample->Recycle();
            spares_.push_back(sample);
            spareBytes_ += bytes;
            return;
        }
    }
    delete sample;
}

size_t SamplePool::Spares() {
    CAutoLock hold(&lock_);
    return spares_.size();
}
