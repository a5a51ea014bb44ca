// A box's bytes held in memory for as long as this object lives, with bounds-checked access
// to its payload. An empty HeldBox stands for a box that is missing or cannot be loaded.
#pragma once

#include "demux/atom.h"
#include "mp4base/big_endian.h"

namespace Demux {

class HeldBox {
  public:
    HeldBox() = default;
    explicit HeldBox(Atom* atom);
    ~HeldBox();
    HeldBox(HeldBox&& other) noexcept;
    HeldBox& operator=(HeldBox&& other) noexcept;
    HeldBox(const HeldBox&) = delete;
    HeldBox& operator=(const HeldBox&) = delete;

    bool Valid() const { return payload_ != nullptr; }
    Atom* Box() const { return atom_; }
    const BYTE* Payload() const { return payload_; }
    LONGLONG PayloadSize() const { return payloadSize_; }
    // True when count bytes from position lie inside the payload.
    bool Has(LONGLONG position, LONGLONG count) const {
        return position >= 0 && count >= 0 && position <= payloadSize_ - count;
    }
    // Room for count entries of entrySize bytes from position, checked without overflow.
    bool HasEntries(LONGLONG position, LONGLONG count, LONGLONG entrySize) const {
        return Has(position, 0) && count >= 0 && count <= (payloadSize_ - position) / entrySize;
    }
    // Unchecked field loads; callers test Has or HasEntries first.
    BYTE U8(LONGLONG position) const { return payload_[position]; }
    DWORD U16(LONGLONG position) const { return Mp4::LoadU16(payload_ + position); }
    DWORD U32(LONGLONG position) const { return Mp4::LoadU32(payload_ + position); }
    LONG S32(LONGLONG position) const { return Mp4::LoadS32(payload_ + position); }
    ULONGLONG U64(LONGLONG position) const { return Mp4::LoadU64(payload_ + position); }
    LONGLONG S64(LONGLONG position) const { return Mp4::LoadS64(payload_ + position); }

  private:
    void Release();

    Atom* atom_ = nullptr;
    const BYTE* payload_ = nullptr;
    LONGLONG payloadSize_ = 0;
};

}  // namespace Demux
