// Builds box fields big-endian (ISO/IEC 14496-12 stores every multi-byte field that way)
// and hands them to a writer in one Append.
#pragma once

#include <algorithm>
#include <vector>

#include "mp4base/atom_writer.h"
#include "mp4base/box_type.h"

namespace Mp4 {

class BoxPayload {
  public:
    BoxPayload& U8(DWORD v) { return Push(v, 1); }
    BoxPayload& U16(DWORD v) { return Push(v, 2); }
    BoxPayload& U24(DWORD v) { return Push(v, 3); }
    BoxPayload& U32(DWORD v) { return Push(v, 4); }
    BoxPayload& U64(ULONGLONG v) { return Push(v, 8); }
    BoxPayload& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    BoxPayload& Bytes(const BYTE* data, size_t n) {
        if (n != 0) bytes_.insert(bytes_.end(), data, data + n);
        return *this;
    }
    BoxPayload& Bytes(const std::vector<BYTE>& data) { return Bytes(data.data(), data.size()); }
    // Overwrite bytes already there, for fixed fields laid out by their offsets (the
    // layouts of box_layout.h): the fields are zeroed first, then filled where they lie.
    BoxPayload& Put16(LONGLONG at, DWORD v) { return Put(at, v, 2); }
    BoxPayload& Put32(LONGLONG at, DWORD v) { return Put(at, v, 4); }
    BoxPayload& Put64(LONGLONG at, ULONGLONG v) { return Put(at, v, 8); }
    BoxPayload& PutBytes(LONGLONG at, const BYTE* data, size_t n) {
        std::copy(data, data + n, bytes_.begin() + at);
        return *this;
    }

    const BYTE* Data() const { return bytes_.data(); }
    LONG Size() const { return static_cast<LONG>(bytes_.size()); }
    const std::vector<BYTE>& Vector() const { return bytes_; }

    [[nodiscard]] HRESULT AppendTo(AtomWriter& writer) const {
        return writer.Append(Data(), Size());
    }

  private:
    BoxPayload& Put(LONGLONG at, ULONGLONG v, int width) {
        for (int i = 0; i < width; ++i)
            bytes_[static_cast<size_t>(at + i)] = static_cast<BYTE>(v >> (8 * (width - 1 - i)));
        return *this;
    }
    BoxPayload& Push(ULONGLONG v, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<BYTE>(v >> shift));
        return *this;
    }

    std::vector<BYTE> bytes_;
};

}  // namespace Mp4
