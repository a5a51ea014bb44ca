// The image bytes of consecutive samples that lie back to back, read with one read and
// then handed to the format handler sample by sample. Small samples each cost a read and a
// decryption of their own otherwise, which cost far more than their bytes; and a span is
// large enough for the decrypting reader to share among its workers.
#pragma once

#include <vector>

#include "demux/atom_reader.h"

namespace Demux {

class SampleSpan final : public AtomReader {
  public:
    explicit SampleSpan(AtomReader& image) : image_(image) {}

    // Holds image bytes [offset, offset + count) from now on; false (and holding nothing)
    // when they could not all be read, so that each sample is read on its own instead.
    bool Load(LONGLONG offset, LONG count);
    void Clear() { length_ = 0; }
    bool Holds(LONGLONG offset, LONG count) const {
        return offset >= start_ && count >= 0 && offset - start_ <= length_ - count;
    }

    // Served from the span when it holds the range, from the image otherwise.
    [[nodiscard]] HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override { return image_.Length(); }
    bool IsBuffered() override { return false; }
    [[nodiscard]] const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

  private:
    AtomReader& image_;
    std::vector<BYTE> bytes_;
    LONGLONG start_ = 0;
    LONG length_ = 0;
};

}  // namespace Demux
