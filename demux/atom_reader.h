// A positioned, read-only view of bytes of the MP4 image: the decrypting input pin at the
// root, and every box above it (a box forwards to its parent with its own offset added).
#pragma once

#include "platform/hresult.h"

namespace Demux {

class AtomReader {
  public:
    virtual ~AtomReader() = default;
    // Copies count bytes from position (relative to this reader's first byte). S_OK when all
    // were read, S_FALSE when the source delivered fewer, or an error.
    [[nodiscard]] virtual HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) = 0;
    // Number of bytes this reader covers.
    virtual LONGLONG Length() = 0;
    // True when the reader's bytes are in memory.
    virtual bool IsBuffered() = 0;
    // The reader's bytes in memory, or null; a non-null result takes a hold that one
    // ReleaseBuffer gives back.
    [[nodiscard]] virtual const BYTE* Buffer() = 0;
    virtual void ReleaseBuffer() = 0;
};

}  // namespace Demux
