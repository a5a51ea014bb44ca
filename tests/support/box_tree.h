// Finds boxes in a written MP4 image by their path of four-character types, for tests that
// check a layout without restating the whole image.
#pragma once

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

struct BoxSpan {
    size_t offset = 0;  // of the header
    size_t size = 0;    // header included
    size_t PayloadOffset() const { return offset + 8; }
    size_t End() const { return offset + size; }
};

inline DWORD ReadU32(const std::vector<BYTE>& b, size_t at) {
    return (DWORD(b[at]) << 24) | (DWORD(b[at + 1]) << 16) | (DWORD(b[at + 2]) << 8) | b[at + 3];
}
inline ULONGLONG ReadU64(const std::vector<BYTE>& b, size_t at) {
    return (ULONGLONG(ReadU32(b, at)) << 32) | ReadU32(b, at + 4);
}

// The first box of that type among the boxes laid out in [from, to).
inline std::optional<BoxSpan> FindChild(const std::vector<BYTE>& b, const char* type, size_t from,
                                        size_t to) {
    while (from + 8 <= to && to <= b.size()) {
        const size_t size = ReadU32(b, from);
        if (size < 8 || from + size > to) return std::nullopt;
        if (std::memcmp(&b[from + 4], type, 4) == 0) return BoxSpan{from, size};
        from += size;
    }
    return std::nullopt;
}

// Descends through container boxes from the top level of the image.
inline std::optional<BoxSpan> FindBox(const std::vector<BYTE>& b,
                                      std::initializer_list<const char*> path) {
    size_t from = 0;
    size_t to = b.size();
    std::optional<BoxSpan> box;
    for (const char* type : path) {
        box = FindChild(b, type, from, to);
        if (!box) return std::nullopt;
        from = box->PayloadOffset();
        to = box->End();
    }
    return box;
}

// Descends from inside `parent` along the path.
inline std::optional<BoxSpan> FindIn(const std::vector<BYTE>& b, const BoxSpan& parent,
                                     std::initializer_list<const char*> path) {
    std::optional<BoxSpan> box = parent;
    for (const char* type : path) {
        box = FindChild(b, type, box->PayloadOffset(), box->End());
        if (!box) return std::nullopt;
    }
    return box;
}

// Every box of that type directly inside `parent`.
inline std::vector<BoxSpan> Children(const std::vector<BYTE>& b, const BoxSpan& parent,
                                     const char* type) {
    std::vector<BoxSpan> found;
    for (size_t at = parent.PayloadOffset(); at + 8 <= parent.End();) {
        const size_t size = ReadU32(b, at);
        if (size < 8 || at + size > parent.End()) break;
        if (std::memcmp(&b[at + 4], type, 4) == 0) found.push_back(BoxSpan{at, size});
        at += size;
    }
    return found;
}

// The values of a table box (stsz list, stco, stss...): `count` 32-bit values from byte
// `first` of the payload.
inline std::vector<DWORD> U32Values(const std::vector<BYTE>& b, const BoxSpan& box, size_t first,
                                    size_t count) {
    std::vector<DWORD> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(ReadU32(b, box.PayloadOffset() + first + 4 * i));
    return values;
}

// The box's bytes, header included.
inline std::vector<BYTE> BoxBytes(const std::vector<BYTE>& b, const BoxSpan& box) {
    return std::vector<BYTE>(b.begin() + box.offset, b.begin() + box.End());
}

// Every top-level box type of the image, in order.
inline std::vector<std::string> TopLevelTypes(const std::vector<BYTE>& b) {
    std::vector<std::string> types;
    for (size_t at = 0; at + 8 <= b.size();) {
        const size_t size = ReadU32(b, at);
        if (size < 8) break;
        types.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
        at += size;
    }
    return types;
}
