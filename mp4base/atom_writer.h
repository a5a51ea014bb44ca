// The sink every byte of the MP4 image goes through; the root is the encrypting output pin.
#pragma once

#include "platform/hresult.h"

namespace Mp4 {

class AtomWriter {
  public:
    virtual ~AtomWriter() = default;
    // Bytes written into this writer so far.
    virtual LONGLONG Length() = 0;
    // Absolute offset of this writer's first byte within the MP4 image.
    virtual LONGLONG Position() = 0;
    // Overwrites bytes at a position relative to this writer's first byte.
    virtual HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) = 0;
    // Adds bytes at the end; the length grows by count even when the write fails.
    virtual HRESULT Append(const BYTE* data, LONG count) = 0;
};

}  // namespace Mp4
