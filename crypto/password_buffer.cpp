#include "crypto/password_buffer.h"

#include <cstring>
#include <limits>

#include "platform/secure_zero.h"
#include "platform/unknown.h"
#include "platform/wstring.h"

void PasswordBuffer::Clear() {
    if (bytes_ != nullptr) {
        SecureZeroMemory(bytes_, static_cast<SIZE_T>(length_) + 2);
        CoTaskMemFree(bytes_);
    }
    bytes_ = nullptr;
    length_ = 0;
}

void PasswordBuffer::Set(const BYTE* bytes, LONG length) {
    Clear();
    if (bytes == nullptr || length <= 0) return;
    // Two zero bytes after the password make it a terminated UTF-16 string as well.
    const SIZE_T size = static_cast<SIZE_T>(length) + 2;
    auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (copy == nullptr) return;
    std::memset(copy, 0, size);
    std::memcpy(copy, bytes, static_cast<SIZE_T>(length));
    bytes_ = copy;
    length_ = length;
}

void PasswordBuffer::Set(LPCWSTR text) {
    const int units = lstrlenW(text);
    // A text too long to count in bytes as a LONG is not a password anyone typed.
    if (units > std::numeric_limits<LONG>::max() / 2) {
        Clear();
        return;
    }
    Set(reinterpret_cast<const BYTE*>(text), static_cast<LONG>(units) * 2);
}
