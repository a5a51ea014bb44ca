/*
 * Encodes descriptors as tag, size and body. Bodies are gathered in memory because the size
 * precedes them and is known last.
 */
#include "typehandlers/descriptor.h"

namespace Muxer {

void AppendExpandableSize(std::vector<BYTE>& out, size_t size) {
    int groups = 1;
    // The bound keeps the shift below the width of size_t, where shifting would be undefined.
    while (groups < static_cast<int>(sizeof(size_t) * 8 / 7 + 1) && (size >> (7 * groups)) != 0)
        ++groups;
    // A size of 200 needs two groups, 1 and 72, and is written as 0x81 0x48.
    for (int group = groups - 1; group >= 0; --group) {
        const BYTE bits = static_cast<BYTE>((size >> (7 * group)) & 0x7F);
        out.push_back(group != 0 ? static_cast<BYTE>(bits | 0x80) : bits);
    }
}

void Descriptor::Reserve(size_t count) {
    // With capacity 128 and 100 bytes used, adding 60 asks for 256.
    if (body_.capacity() - body_.size() >= count) return;
    body_.reserve(body_.capacity() + (count + 127) / 128 * 128);
}

Descriptor& Descriptor::Append(const BYTE* data, size_t count) {
    // An empty source may have a null data pointer, so it is not touched.
    if (count == 0) return *this;
    Reserve(count);
    body_.insert(body_.end(), data, data + count);
    return *this;
}

Descriptor& Descriptor::AppendChild(const Descriptor& child) {
    std::vector<BYTE> encoded;
    child.AppendEncoded(encoded);
    return Append(encoded.data(), encoded.size());
}

void Descriptor::AppendEncoded(std::vector<BYTE>& out) const {
    out.reserve(out.size() + 1 + 5 + body_.size());
    out.push_back(tag_);
    AppendExpandableSize(out, body_.size());
    out.insert(out.end(), body_.begin(), body_.end());
}

void Descriptor::WriteTo(Mp4::Atom& box) const {
    std::vector<BYTE> encoded;
    AppendEncoded(encoded);
    if (encoded.size() > 0x7FFFFFFF) {
        box.Keep(E_INVALIDARG);
        return;
    }
    box.Write(encoded.data(), static_cast<LONG>(encoded.size()));
}

}  // namespace Muxer
