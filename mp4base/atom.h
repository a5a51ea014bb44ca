// One box of the MP4 image being written (ISO/IEC 14496-12 4.2): opened with a placeholder
// size, its payload appended front to back, its 32-bit size patched in place at close.
#pragma once

#include <memory>

#include "mp4base/atom_writer.h"

namespace Mp4 {

class Atom;
using AtomPtr = std::shared_ptr<Atom>;

class Atom : public AtomWriter {
  public:
    // Opens the box at the parent's current end: appends the 8-byte header.
    Atom(AtomWriter* parent, LONGLONG offset, DWORD type);
    // Closes the box if nobody did; a length above 32 bits is then left unpatched.
    ~Atom() override;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // Opens a child box at this box's current end.
    AtomPtr CreateChild(DWORD type);
    // Patches the size field; E_INVALIDARG (nothing written) above 0xFFFFFFFF bytes.
    HRESULT Close();
    // What the root writer said to the header written at opening.
    HRESULT HeaderResult() const { return headerResult_; }

    LONGLONG Length() override { return length_; }
    LONGLONG Position() override { return parent_->Position() + offset_; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override;
    HRESULT Append(const BYTE* data, LONG count) override;

  private:
    AtomWriter* parent_;
    bool closed_ = false;
    LONGLONG offset_;
    LONGLONG length_ = 8;
    HRESULT headerResult_ = S_OK;
};

}  // namespace Mp4
