// An MPEG-4 systems descriptor under construction (ISO/IEC 14496-1 7.2.2): a tag, an
// expandable size header and a body that may hold nested descriptors. Built bottom-up:
// inner descriptors are completed first and appended whole to their parent.
#pragma once

#include <vector>

#include "mp4base/atom.h"
#include "mp4base/box_payload.h"

namespace Muxer {

class Descriptor {
  public:
    explicit Descriptor(BYTE tag) : tag_(tag) {}

    Descriptor& Append(const BYTE* data, size_t count);
    Descriptor& Append(const Mp4::BoxPayload& fields) {
        return Append(fields.Data(), fields.Vector().size());
    }
    // Writes the child's tag, size header and body into this body.
    Descriptor& AppendChild(const Descriptor& child);
    // Hands tag, size header and body to the box in one write (E_INVALIDARG, kept by the box,
    // beyond 2 GiB).
    void WriteTo(Mp4::Atom& box) const;

    BYTE Tag() const { return tag_; }
    const std::vector<BYTE>& Body() const { return body_; }

  private:
    // Grows the capacity in steps rounded up to 128 bytes.
    void Reserve(size_t count);
    void AppendEncoded(std::vector<BYTE>& out) const;

    BYTE tag_;
    std::vector<BYTE> body_;
};

// Appends the expandable size of ISO/IEC 14496-1 8.3.3: 7-bit groups, most significant
// first, the high bit set on every byte but the last, as few bytes as the value needs.
void AppendExpandableSize(std::vector<BYTE>& out, size_t size);

}  // namespace Muxer
