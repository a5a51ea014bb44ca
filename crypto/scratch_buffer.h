// Task-allocator memory that one call works in and frees before it returns.
#pragma once

#include "platform/unknown.h"

class ScratchBuffer {
  public:
    explicit ScratchBuffer(SIZE_T size) : data_(static_cast<BYTE*>(CoTaskMemAlloc(size))) {}
    ~ScratchBuffer() { CoTaskMemFree(data_); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    BYTE* get() const { return data_; }  // null when the allocation failed

  private:
    BYTE* data_;
};
