// One box of the MP4 image being read (ISO/IEC 14496-12 4.2). Children are found by a lazy
// scan of the payload; the box's bytes can be loaded once and then serve every read of the
// box and of the boxes inside it.
#pragma once

#include <memory>
#include <vector>

#include "demux/atom_reader.h"

namespace Demux {

class Atom;
using AtomPtr = std::shared_ptr<Atom>;

class Atom : public AtomReader {
  public:
    // A box at offset within parent. The root of a file is Atom(reader, 0, length, 0, 0): its
    // payload is the whole image and its children are the top-level boxes.
    Atom(AtomReader* parent, LONGLONG offset, LONGLONG length, DWORD type, LONG headerSize);
    ~Atom() override;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // Positions count from the box's first header byte. Reads that do not lie wholly inside
    // the box fail with E_INVALIDARG and copy nothing.
    [[nodiscard]] HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override { return length_; }
    bool IsBuffered() override;
    // The box's first (header) byte in memory, or null for boxes of 2 GiB or more and when
    // the bytes cannot be read.
    [[nodiscard]] const BYTE* Buffer() override;
    void ReleaseBuffer() override;

    virtual DWORD Type() { return type_; }
    virtual LONG HeaderSize() { return headerSize_; }
    // Scans the whole payload on first use, unless ScanChildren was called before.
    virtual LONG ChildCount();
    // Borrowed; valid while the tree lives. Null past the last child.
    virtual Atom* Child(LONG index);
    // The first child of the type, in file order.
    virtual Atom* FindChild(DWORD type);
    // Appends the boxes found from start (counted from the end of the header) to the
    // children; for payloads that begin with fixed fields before their boxes.
    virtual void ScanChildren(LONGLONG start);

    // Boxes beyond this many in one parent are not listed: a payload of tiny boxes must not
    // turn into millions of objects.
    static constexpr size_t kMaxChildren = 1 << 20;

  private:
    bool OwnsBuffer() const { return holdCount_ > 0; }

    AtomReader* parent_;
    LONGLONG offset_;
    LONGLONG length_;
    LONG headerSize_;
    DWORD type_;
    std::unique_ptr<BYTE[]> buffer_;
    LONG holdCount_ = 0;
    // Holds taken on the parent's buffer on behalf of callers of Buffer(); given back one
    // by one, so that a buffered ancestor is freed once nobody below it reads from it.
    LONG parentHolds_ = 0;
    std::vector<AtomPtr> children_;
    // A scan that found nothing is not repeated from offset 0: that would read the fixed
    // fields of a sample entry or of stsd as boxes.
    bool scanned_ = false;
};

}  // namespace Demux
