// Test-only assembler of ISO/IEC 14496-12 boxes, independent of the production writer. Sizes
// are filled in automatically, or declared on purpose wrong to build hostile input.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/wintypes.h"

class BoxBuilder {
  public:
    using Body = std::function<void(BoxBuilder&)>;

    BoxBuilder& U8(DWORD v) { return Push(v, 1); }
    BoxBuilder& U16(DWORD v) { return Push(v, 2); }
    BoxBuilder& U24(DWORD v) { return Push(v, 3); }
    BoxBuilder& U32(DWORD v) { return Push(v, 4); }
    BoxBuilder& U64(ULONGLONG v) { return Push(v, 8); }
    BoxBuilder& Type(const char (&code)[5]) {
        bytes_.insert(bytes_.end(), code, code + 4);
        return *this;
    }
    BoxBuilder& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    BoxBuilder& Bytes(const std::vector<BYTE>& data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }

    // A box with a 32-bit size: the bytes it holds, unless declared says otherwise.
    BoxBuilder& Box(const char (&type)[5], const Body& body = {},
                    std::optional<DWORD> declared = {}) {
        size_t start = bytes_.size();
        U32(0).Type(type);
        if (body) body(*this);
        PatchU32(start, declared.value_or(static_cast<DWORD>(bytes_.size() - start)));
        return *this;
    }
    // A box in the 64-bit size form (size field 1, then the size).
    BoxBuilder& LargeBox(const char (&type)[5], const Body& body = {},
                         std::optional<ULONGLONG> declared = {}) {
        size_t start = bytes_.size();
        U32(1).Type(type).U64(0);
        if (body) body(*this);
        ULONGLONG size = declared.value_or(bytes_.size() - start);
        for (int i = 0; i < 8; ++i) bytes_[start + 8 + i] = static_cast<BYTE>(size >> (56 - 8 * i));
        return *this;
    }
    // A box that starts with version (1 byte) and flags (3 bytes).
    BoxBuilder& FullBox(const char (&type)[5], BYTE version, DWORD flags, const Body& body = {},
                        std::optional<DWORD> declared = {}) {
        return Box(
            type,
            [&](BoxBuilder& b) {
                b.U8(version).U24(flags);
                if (body) body(b);
            },
            declared);
    }

    const std::vector<BYTE>& Bytes() const { return bytes_; }
    size_t Size() const { return bytes_.size(); }

  private:
    BoxBuilder& Push(ULONGLONG v, int width) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<BYTE>(v >> shift));
        return *this;
    }
    void PatchU32(size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
    }

    std::vector<BYTE> bytes_;
};
