/*
 * Pairs each successful load of an atom's buffer with one ReleaseBuffer, made by the destructor or
 * by a move assignment that replaces the box.
 */
#include "demux/held_box.h"

#include <utility>

namespace Demux {

HeldBox::HeldBox(Atom* atom) {
    if (atom == nullptr) return;
    const BYTE* bytes = atom->Buffer();
    if (bytes == nullptr) return;
    // Set only once the buffer is there, so Release does not give back one that was never
    // obtained.
    atom_ = atom;
    payload_ = bytes + atom->HeaderSize();
    payloadSize_ = atom->Length() - atom->HeaderSize();
}

HeldBox::~HeldBox() {
    Release();
}

// The source is left empty, so its destructor releases nothing.
HeldBox::HeldBox(HeldBox&& other) noexcept
    : atom_(std::exchange(other.atom_, nullptr)),
      payload_(std::exchange(other.payload_, nullptr)),
      payloadSize_(std::exchange(other.payloadSize_, 0)) {}

HeldBox& HeldBox::operator=(HeldBox&& other) noexcept {
    if (this != &other) {
        Release();
        atom_ = std::exchange(other.atom_, nullptr);
        payload_ = std::exchange(other.payload_, nullptr);
        payloadSize_ = std::exchange(other.payloadSize_, 0);
    }
    return *this;
}

void HeldBox::Release() {
    if (atom_ != nullptr) atom_->ReleaseBuffer();
    atom_ = nullptr;
    payload_ = nullptr;
    payloadSize_ = 0;
}

}  // namespace Demux
