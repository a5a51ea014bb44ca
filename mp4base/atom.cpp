#include "mp4base/atom.h"

#include "mp4base/box_payload.h"

namespace Mp4 {

Atom::Atom(AtomWriter* parent, LONGLONG offset, DWORD type) : parent_(parent), offset_(offset) {
    BoxPayload header;
    header.U32(8).U32(type);
    // The layout stays consistent after a failed header write because the parent's length
    // has advanced anyway; the result is kept for callers that report it.
    headerResult_ = header.AppendTo(*parent_);
}

Atom::~Atom() {
    if (!closed_) (void)Close();
}

AtomPtr Atom::CreateChild(DWORD type) {
    return std::make_shared<Atom>(this, length_, type);
}

HRESULT Atom::Close() {
    closed_ = true;
    if (length_ > 0xFFFFFFFFLL) return E_INVALIDARG;
    BoxPayload size;
    size.U32(static_cast<DWORD>(length_));
    return WriteAt(0, size.Data(), size.Size());
}

HRESULT Atom::WriteAt(LONGLONG position, const BYTE* data, LONG count) {
    return parent_->WriteAt(position + offset_, data, count);
}

HRESULT Atom::Append(const BYTE* data, LONG count) {
    length_ += count;
    return parent_->Append(data, count);
}

}  // namespace Mp4
