// The password bytes a provider holds: owned, followed by two zero bytes, cleared when freed.
#pragma once

#include "platform/wintypes.h"

class PasswordBuffer {
  public:
    PasswordBuffer() = default;
    ~PasswordBuffer() { Clear(); }
    PasswordBuffer(const PasswordBuffer&) = delete;
    PasswordBuffer& operator=(const PasswordBuffer&) = delete;

    // Replaces the contents; a null pointer or a length of 0 or less leaves it empty.
    // When memory runs out the buffer is left empty too.
    void Set(const BYTE* bytes, LONG length);
    // The code units of text without its terminator (null or "" leaves it empty).
    void Set(LPCWSTR text);
    void Clear();

    const BYTE* Data() const { return bytes_; }
    LONG Length() const { return length_; }

  private:
    BYTE* bytes_ = nullptr;
    LONG length_ = 0;
};
