// The sample copies of one input pin, kept for reuse once released. A copy is made on the
// pin's thread and mostly released on the worker's; giving its memory back to the
// allocator there would take the lock of the pin thread's heap, which the pin's next copy
// waits for. A released copy comes back here instead, with its buffer, for the next one.
//
// Bounded: at most kMostSpares copies holding kSpareBytes of buffers wait here; the rest
// are freed as before. The pool lives while the pin or any of its copies holds it.
#pragma once

#include <memory>
#include <vector>

#include "baseclasses/wxutil.h"

class CBufferedMediaSample;

class SamplePool : public std::enable_shared_from_this<SamplePool> {
  public:
    static constexpr size_t kMostSpares = 128;
    static constexpr size_t kSpareBytes = 1u << 20;

    static std::shared_ptr<SamplePool> Create() {
        return std::shared_ptr<SamplePool>(new SamplePool);
    }
    ~SamplePool();
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;

    // A released copy (its buffer kept), or a new one; null when memory runs out.
    CBufferedMediaSample* Take();
    // Takes back a copy whose last reference went.
    void Give(CBufferedMediaSample* sample);
    size_t Spares();

  private:
    SamplePool() = default;

    CCritSec lock_;
    std::vector<CBufferedMediaSample*> spares_;
    size_t spareBytes_ = 0;
};
