// A root reader over a byte vector, with the input pin's contract: never buffered, S_FALSE
// for reads that run past the end (the bytes that exist are copied). Counts its reads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "demux/atom.h"

class MemoryAtomReader : public Demux::AtomReader {
  public:
    explicit MemoryAtomReader(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override {
        ++reads;
        if (position < 0 || count < 0) return E_INVALIDARG;
        LONGLONG size = static_cast<LONGLONG>(bytes_.size());
        LONGLONG available = position >= size ? 0 : std::min<LONGLONG>(count, size - position);
        if (available > 0)
            std::memcpy(destination, bytes_.data() + position, static_cast<size_t>(available));
        return available == count ? S_OK : S_FALSE;
    }
    LONGLONG Length() override { return static_cast<LONGLONG>(bytes_.size()); }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

    // The root atom of the image, as the demultiplexer lays it over its input pin.
    Demux::AtomPtr Root() { return std::make_shared<Demux::Atom>(this, 0, Length(), 0, 0); }

    const std::vector<BYTE>& Bytes() const { return bytes_; }
    std::atomic<int> reads = 0;  // delivery threads read at once

  private:
    std::vector<BYTE> bytes_;
};
