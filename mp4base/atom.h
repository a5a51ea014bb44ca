// One box of the MP4 image being written (ISO/IEC 14496-12 4.2): opened with a placeholder
// size, its payload appended front to back, its 32-bit size patched in place at close.
//
// The writer's one error policy: a box keeps the first failure beneath it and writing goes
// on, so the layout stays consistent; whoever owns the outermost box asks it for the result
// after closing it. Every write into a child passes through its parent, and a child hands
// its result to its parent when it closes, so a failure deep inside (a sample entry's
// configuration, say) can never be reported as success.
#pragma once

#include <memory>

#include "mp4base/atom_writer.h"
#include "mp4base/box_payload.h"
#include "mp4base/first_failure.h"

namespace Mp4 {

class Atom;
using AtomPtr = std::shared_ptr<Atom>;

class Atom : public AtomWriter {
  public:
    // Opens the box at the parent's current end: appends the 8-byte header.
    Atom(AtomWriter* parent, LONGLONG offset, DWORD type);
    // Closes the box if nobody did.
    ~Atom() override;
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // Opens a child box at this box's current end.
    AtomPtr CreateChild(DWORD type);
    // Appends; a failure is kept.
    void Write(const BYTE* data, LONG count);
    void Write(const BoxPayload& fields) { Write(fields.Data(), fields.Size()); }
    // Keeps a failure that did not pass through this box's writes (a handler's refusal).
    void Keep(HRESULT hr) { failure_.Note(hr); }
    // Patches the size field (E_INVALIDARG, nothing written, above 0xFFFFFFFF bytes) and
    // hands the box's result to its parent box. Later calls do nothing.
    void Close();
    // The first failure beneath this box so far, or S_OK.
    [[nodiscard]] HRESULT Result() const { return failure_.Result(); }

    LONGLONG Length() override { return length_; }
    LONGLONG Position() override { return parent_->Position() + offset_; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override;
    HRESULT Append(const BYTE* data, LONG count) override;

  private:
    AtomWriter* parent_;
    Atom* parentBox_ = nullptr;  // the parent when it is a box, which keeps this one's result
    bool closed_ = false;
    LONGLONG offset_;
    LONGLONG length_ = 8;
    FirstFailure failure_;
};

}  // namespace Mp4
