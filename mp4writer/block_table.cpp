/*
 * Values fill fixed blocks one after another, and a new block starts only when a value arrives
 * with the last one full, so division alone locates any value.
 */
#include "mp4writer/block_table.h"

namespace Muxer {

BlockTable::BlockTable(size_t width) : width_(width), capacity_(kBlockBytes / width) {
    blocks_.push_back(std::make_unique<Block>());
}

void BlockTable::Append(ULONGLONG value) {
    if (count_ == capacity_) {
        blocks_.push_back(std::make_unique<Block>());
        count_ = 0;
    }
    BYTE* at = blocks_.back()->data() + count_ * width_;
    // Most significant byte first: at width 4, 258 is stored as 00 00 01 02.
    for (size_t i = 0; i < width_; ++i) at[i] = static_cast<BYTE>(value >> (8 * (width_ - 1 - i)));
    ++count_;
}

ULONGLONG BlockTable::At(size_t index) const {
    const BYTE* at = blocks_[index / capacity_]->data() + (index % capacity_) * width_;
    ULONGLONG value = 0;
    for (size_t i = 0; i < width_; ++i) value = (value << 8) | at[i];
    return value;
}

void BlockTable::Write(Mp4::Atom& box) const {
    // Blocks before the last go out whole, without padding, as widths 4 and 8 divide 4096.
    for (size_t i = 0; i + 1 < blocks_.size(); ++i)
        box.Write(blocks_[i]->data(), static_cast<LONG>(kBlockBytes));
    if (count_ > 0) box.Write(blocks_.back()->data(), static_cast<LONG>(count_ * width_));
}

}  // namespace Muxer
