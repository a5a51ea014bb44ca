// Stores an MP4 image through a cipher handler's key: the image is laid out front to back
// by Append, with patches of earlier bytes by WriteAt, and every stored byte behind the
// header is ciphertext in blocks of the handler's block size, ending in a padded block.
// The owner serialises calls (the output pin's lock) and passes the stream it holds.
#pragma once

#include "crypto/encrypt_handler.h"
#include "platform/objidl.h"

class EncryptingWriter {
  public:
    explicit EncryptingWriter(CEncryptHandler& handler) : handler_(handler) {}

    // A new recording: nothing of the image has been written.
    void Reset() { length_ = ciphertextEnd_ = 0; }
    // Stored bytes in front of the ciphertext; a negative value is ignored.
    void SetHeaderOffset(LONGLONG offset) {
        if (offset >= 0) headerOffset_ = offset;
    }
    LONGLONG HeaderOffset() const { return headerOffset_; }
    // Image bytes appended so far.
    LONGLONG Length() const { return length_; }

    // Overwrites image bytes already appended (with a key, the range must end at or
    // before Length()). Without a key the bytes go to stream offset `position` as they are.
    [[nodiscard]] HRESULT WriteAt(IStream* stream, LONGLONG position, const BYTE* data, LONG count);
    // Writes at Length() and advances Length() by count, also when the write fails, so
    // that later positions stay those of the layout being written.
    [[nodiscard]] HRESULT Append(IStream* stream, const BYTE* data, LONG count);

  private:
    HRESULT Write(IStream* stream, LONGLONG position, const BYTE* data, LONG count);
    HRESULT WriteTail(IStream* stream, LONGLONG position, const BYTE* data, LONG count,
                      LONGLONG unit);
    HRESULT Rewrite(IStream* stream, LONGLONG position, const BYTE* data, LONG count,
                    LONGLONG unit);

    CEncryptHandler& handler_;
    LONGLONG length_ = 0;         // image bytes appended
    LONGLONG ciphertextEnd_ = 0;  // image position where the stored ciphertext ends
    LONGLONG headerOffset_ = 0;
};
