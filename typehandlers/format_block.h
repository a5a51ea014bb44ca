// Bounded reads from a media type's format block. Upstream filters may hand over a block
// shorter than the structure its format type names; a field the block does not hold
// whole reads as 0, and nothing past cbFormat is ever touched.
#pragma once

#include <cstring>
#include <span>
#include <type_traits>

#include "platform/mediatypes.h"

namespace Muxer {

class FormatBlock {
  public:
    explicit FormatBlock(const AM_MEDIA_TYPE& type)
        : data_(type.pbFormat), length_(type.pbFormat != nullptr ? type.cbFormat : 0) {}

    ULONG Length() const { return length_; }

    template <typename T>
    T Field(size_t offset) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (offset <= length_ && sizeof(T) <= length_ - offset)
            std::memcpy(&value, data_ + offset, sizeof(T));
        return value;
    }

    // Up to `count` bytes from `offset`, cut at the block's end.
    std::span<const BYTE> Bytes(size_t offset, size_t count) const {
        if (offset >= length_) return {};
        return {data_ + offset, count < length_ - offset ? count : length_ - offset};
    }
    // Every byte from `offset` to the block's end.
    std::span<const BYTE> Tail(size_t offset) const { return Bytes(offset, length_); }

  private:
    const BYTE* data_;
    ULONG length_;
};

// |value| without overflow at the most negative LONG.
constexpr DWORD Magnitude(LONG value) {
    return value < 0 ? 0u - static_cast<DWORD>(value) : static_cast<DWORD>(value);
}

// The fields of a BITMAPINFOHEADER that the handlers use.
struct BitmapFields {
    LONG width = 0;
    LONG height = 0;
    WORD bitCount = 0;
};

// The bitmap header that starts `offset` bytes into the block.
inline BitmapFields ReadBitmap(const FormatBlock& block, size_t offset) {
    return {block.Field<LONG>(offset + offsetof(BITMAPINFOHEADER, biWidth)),
            block.Field<LONG>(offset + offsetof(BITMAPINFOHEADER, biHeight)),
            block.Field<WORD>(offset + offsetof(BITMAPINFOHEADER, biBitCount))};
}

// The 18-byte WAVEFORMATEX at the block's start, field by field.
inline WAVEFORMATEX ReadWaveFormat(const FormatBlock& block) {
    WAVEFORMATEX f{};
    f.wFormatTag = block.Field<WORD>(offsetof(WAVEFORMATEX, wFormatTag));
    f.nChannels = block.Field<WORD>(offsetof(WAVEFORMATEX, nChannels));
    f.nSamplesPerSec = block.Field<DWORD>(offsetof(WAVEFORMATEX, nSamplesPerSec));
    f.nAvgBytesPerSec = block.Field<DWORD>(offsetof(WAVEFORMATEX, nAvgBytesPerSec));
    f.nBlockAlign = block.Field<WORD>(offsetof(WAVEFORMATEX, nBlockAlign));
    f.wBitsPerSample = block.Field<WORD>(offsetof(WAVEFORMATEX, wBitsPerSample));
    f.cbSize = block.Field<WORD>(offsetof(WAVEFORMATEX, cbSize));
    return f;
}

inline constexpr size_t kVideoInfoAvgTimePerFrame = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);
inline constexpr size_t kVideoInfoBitmap = offsetof(VIDEOINFOHEADER, bmiHeader);
inline constexpr size_t kVideoInfo2Bitmap = offsetof(VIDEOINFOHEADER2, bmiHeader);

}  // namespace Muxer
