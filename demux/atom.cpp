/*
 * Serves reads of a box from memory when the box or an ancestor is loaded, and otherwise passes
 * them up the parent chain, each box adding its own offset. Buffer takes a hold, on this box or on
 * its parent, that ReleaseBuffer gives back. The child scan reads headers through the same ReadAt,
 * so it profits from a loaded buffer too.
 */
#include "demux/atom.h"

#include <cstring>
#include <new>

#include "mp4base/big_endian.h"
#include "mp4base/box_type.h"

namespace Demux {

namespace {

constexpr LONGLONG kMaxBufferedLength = 0x7FFFFFFF;

}  // namespace

Atom::Atom(AtomReader* parent, LONGLONG offset, LONGLONG length, DWORD type, LONG headerSize)
    : parent_(parent), offset_(offset), length_(length), headerSize_(headerSize), type_(type) {}

Atom::~Atom() {
    // Children first: they may still hold this box's buffer on behalf of their callers.
    children_.clear();
    // Holds that callers never gave back are returned here, so the parent must outlive this box.
    while (parentHolds_ > 0) {
        --parentHolds_;
        parent_->ReleaseBuffer();
    }
}

HRESULT Atom::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    // Subtracting count avoids the overflow that position + count could cause. In a box of 100
    // bytes, 8 bytes can be read at position 92 but not at 93.
    if (position < 0 || count < 0 || position > length_ - count) return E_INVALIDARG;
    if (count == 0) return S_OK;
    if (IsBuffered()) {
        const BYTE* bytes = Buffer();
        if (bytes != nullptr) {
            std::memcpy(destination, bytes + position, static_cast<size_t>(count));
            ReleaseBuffer();
            return S_OK;
        }
    }
    return parent_->ReadAt(offset_ + position, count, destination);
}

bool Atom::IsBuffered() {
    return OwnsBuffer() || parent_->IsBuffered();
}

// Prefers the box's own bytes, then a pointer into the parent's buffer, and only then loads a
// copy. The copy lives until its last hold is released.
const BYTE* Atom::Buffer() {
    if (length_ > kMaxBufferedLength) return nullptr;
    if (OwnsBuffer()) {
        ++holdCount_;
        return buffer_.get();
    }
    if (parent_->IsBuffered() && offset_ < kMaxBufferedLength) {
        const BYTE* bytes = parent_->Buffer();
        if (bytes != nullptr) {
            ++parentHolds_;
            return bytes + offset_;
        }
    }
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow)
                                      BYTE[static_cast<size_t>(length_ > 0 ? length_ : 1)]);
    if (bytes == nullptr) return nullptr;
    // A short read (S_FALSE) counts as a failure too: the local pointer frees the memory and no
    // hold is taken.
    if (length_ > 0 && parent_->ReadAt(offset_, static_cast<LONG>(length_), bytes.get()) != S_OK)
        return nullptr;
    buffer_ = std::move(bytes);
    holdCount_ = 1;
    return buffer_.get();
}

void Atom::ReleaseBuffer() {
    if (holdCount_ > 0) {
        if (--holdCount_ == 0) buffer_.reset();
    } else if (parentHolds_ > 0) {
        --parentHolds_;
        parent_->ReleaseBuffer();
    }
}

LONG Atom::ChildCount() {
    if (!scanned_) ScanChildren(0);
    return static_cast<LONG>(children_.size());
}

Atom* Atom::Child(LONG index) {
    if (index < 0 || index >= ChildCount()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

Atom* Atom::FindChild(DWORD type) {
    LONG count = ChildCount();
    for (LONG i = 0; i < count; ++i) {
        if (children_[static_cast<size_t>(i)]->Type() == type)
            return children_[static_cast<size_t>(i)].get();
    }
    return nullptr;
}

void Atom::ScanChildren(LONGLONG start) {
    scanned_ = true;
    if (start < 0 || start > length_ - headerSize_) return;
    LONGLONG pos = headerSize_ + start;
    // Fewer than 8 bytes left cannot hold a size and a type, so such a tail is ignored.
    while (pos < length_ && length_ - pos >= 8 && children_.size() < kMaxChildren) {
        BYTE header[16];
        if (ReadAt(pos, 8, header) != S_OK) return;
        LONGLONG size = Mp4::LoadU32(header);
        DWORD type = Mp4::LoadU32(header + 4);
        LONG headerSize = 8;
        // Size 1 announces a 64-bit size after the type, and size 0 a box that reaches its
        // parent's end: at position 40 of 100 it becomes 60.
        if (size == 1) {
            if (length_ - pos < 16 || ReadAt(pos + 8, 8, header + 8) != S_OK) return;
            size = Mp4::LoadS64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = length_ - pos;
        }
        // A uuid box carries a 16-byte extended type after the usual header, so its payload starts
        // at 24, or at 32 with a 64-bit size.
        if (type == Mp4::BoxType("uuid")) headerSize += 16;
        // A box shorter than its own header (a 64-bit size of 0, say) would not move the scan
        // on; like a box that runs past its parent, it ends the scan.
        if (size < headerSize || size > length_ - pos) return;
        // The child's offset counts from this box's first header byte, as ReadAt expects: behind
        // an 8-byte header with start 0, the first child is at 8.
        children_.push_back(std::make_shared<Atom>(this, pos, size, type, headerSize));
        pos += size;
    }
}

}  // namespace Demux
