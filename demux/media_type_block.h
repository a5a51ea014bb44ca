// Pieces the media-type builders of the known formats share: a zero-filled format block and
// the bitmap header every video block starts its picture description with.
#pragma once

#include <cstdlib>
#include <cstring>

#include "baseclasses/mtype.h"
#include "platform/mediatypes.h"

namespace Demux {

// The type's format block of `length` bytes, zero-filled; null when it cannot be allocated.
template <class Block>
Block* AllocBlock(CMediaType* type, size_t length) {
    BYTE* block = type->AllocFormatBuffer(static_cast<ULONG>(length));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, length);
    return reinterpret_cast<Block*>(block);
}

inline void SetBitmap(BITMAPINFOHEADER* bitmap, LONG width, LONG height, DWORD compression) {
    bitmap->biSize = sizeof(BITMAPINFOHEADER);
    bitmap->biWidth = width;
    bitmap->biHeight = height;
    bitmap->biCompression = compression;
}

// Bytes of a 24-bit RGB picture of the size, rows padded to 4 bytes.
inline DWORD RgbImageSize(LONG width, LONG height) {
    return static_cast<DWORD>(((width * 24 + 31) / 8) & ~3) * static_cast<DWORD>(std::abs(height));
}

}  // namespace Demux
