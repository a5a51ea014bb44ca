/*
 * Passes a box's bytes straight on to its parent. Appends lengthen every box up the chain, while
 * WriteAt adds offsets and leaves lengths alone. length_ counts the header, so it gives both the
 * next child's offset and the final size.
 */
#include "mp4base/atom.h"

namespace Mp4 {

Atom::Atom(AtomWriter* parent, LONGLONG offset, DWORD type) : parent_(parent), offset_(offset) {
    BoxPayload header;
    header.U32(8).U32(type);
    // The layout stays consistent after a failed header write because the parent's length
    // has advanced anyway.
    failure_.Note(header.AppendTo(*parent_));
}

Atom::~Atom() {
    Close();
}

AtomPtr Atom::CreateChild(DWORD type) {
    // The child keeps raw pointers to this box, so it must close first.
    AtomPtr child = std::make_shared<Atom>(this, length_, type);
    child->parentBox_ = this;
    return child;
}

void Atom::Close() {
    if (closed_) return;
    closed_ = true;
    if (length_ > 0xFFFFFFFFLL) {
        failure_.Note(E_INVALIDARG);
    } else {
        BoxPayload size;
        size.U32(static_cast<DWORD>(length_));
        failure_.Note(WriteAt(0, size.Data(), size.Size()));
    }
    // Passed up last, to include a failed size patch.
    if (parentBox_ != nullptr) parentBox_->Keep(Result());
}

HRESULT Atom::WriteAt(LONGLONG position, const BYTE* data, LONG count) {
    // For a child at offset 8 of a box at offset 100, position 0 becomes 8, then 108.
    const HRESULT hr = parent_->WriteAt(position + offset_, data, count);
    failure_.Note(hr);
    return hr;
}

void Atom::Write(const BYTE* data, LONG count) {
    length_ += count;
    failure_.Note(parent_->Append(data, count));
}

HRESULT Atom::Append(const BYTE* data, LONG count) {
    length_ += count;
    const HRESULT hr = parent_->Append(data, count);
    failure_.Note(hr);
    return hr;
}

}  // namespace Mp4
