// A growable table of big-endian values of one width, kept in 4096-byte blocks that never
// move, so that a sample table is stored in file byte order as it grows and written with
// one Append per block.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "mp4base/atom.h"

namespace Muxer {

class BlockTable {
  public:
    static constexpr size_t kBlockBytes = 4096;

    // width is 4 or 8 bytes.
    explicit BlockTable(size_t width);

    void Append(ULONGLONG value);
    // Number of values held.
    size_t Count() const { return (blocks_.size() - 1) * capacity_ + count_; }
    // The value at index, for widening 32-bit offsets into a 64-bit table.
    ULONGLONG At(size_t index) const;
    // Appends every value to the box, one write per block.
    void Write(Mp4::Atom& box) const;

  private:
    using Block = std::array<BYTE, kBlockBytes>;

    size_t width_;
    size_t capacity_;
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t count_ = 0;  // values in the last block
};

}  // namespace Muxer
