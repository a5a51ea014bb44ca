// Stores an MP4 image through a cipher handler's key: the image is laid out front to back
// by Append, with patches of earlier bytes by WriteAt, and every stored byte behind the
// header is ciphertext in blocks of the handler's block size, ending in a padded block.
// The owner serialises calls (the output pin's lock) and passes the stream it holds.
//
// With a key, appended bytes are held in memory (the last partial block and up to
// kHeldBytes more) and reach the stream as whole blocks in large writes, so an append
// never reads back what it wrote. The stream holds the whole image, padded, only after
// Flush.
//
// Those large writes run on a thread of their own (WriteBehind) while the caller fills the
// next of a ring of buffers. A buffer's write is waited for before the buffer is filled
// again, every write before any stored block is patched or read back, and by Flush and
// Reset, so the stream sees the same writes in the same order as if each were done at once.
// A failed background write is the result of the next call that waits for it, and of every
// Flush after it.
#pragma once

#include <deque>

#include "crypto/encrypt_handler.h"
#include "crypto/write_behind.h"
#include "platform/objidl.h"

class EncryptingWriter {
  public:
    // Bytes held before whole blocks of them are encrypted and written in one write.
    static constexpr LONGLONG kHeldBytes = 512 * 1024;

    explicit EncryptingWriter(CEncryptHandler& handler) : handler_(handler) {}
    ~EncryptingWriter();
    EncryptingWriter(const EncryptingWriter&) = delete;
    EncryptingWriter& operator=(const EncryptingWriter&) = delete;

    // A new recording: nothing of the image has been written. What is held is cleared and
    // given back.
    void Reset();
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
    // Writes what is held, with the padded final block, so that the stream holds the whole
    // image. Returns the first failure to store anything since Reset: a flushed stream
    // that lacks bytes is never reported as complete.
    [[nodiscard]] HRESULT Flush(IStream* stream);
    // Flush with the write left to the background: the stream holds the whole image as it
    // was then once that write is done (FlushesBehindPending). The failure of the
    // encryption, or of a write before it.
    [[nodiscard]] HRESULT FlushBehind(IStream* stream);
    // How many FlushBehind writes are not done yet; with `waitForOne`, after waiting until
    // the oldest of them is. *failure: a failure of the writes waited for (also kept).
    size_t FlushesBehindPending(bool waitForOne, HRESULT* failure);
    // Waits for every background write; their success stores their blocks for good.
    // Returns (and keeps) a failure of them.
    HRESULT Settle();

  private:
    HRESULT Hold(IStream* stream, const BYTE* data, LONG count);
    HRESULT WriteHeldBlocks(IStream* stream, LONGLONG unit);
    // Flush, or FlushBehind with `behind`, once any wait Flush needs is done.
    HRESULT FlushHeld(IStream* stream, bool behind);
    HRESULT Rewrite(IStream* stream, LONGLONG position, const BYTE* data, LONG count,
                    LONGLONG unit);
    bool HaveBuffer();
    // Waits until the buffer after the one held is free, starts the write of `length`
    // ciphertext bytes of the held buffer (unless `write` is false: they are given up; a
    // `flush` write is counted in flushWrites_), and goes on in the next buffer with `keep`
    // bytes from `kept` (the partial last block) at image position heldStart_ + whole.
    // Returns the failure of a write waited for.
    HRESULT WriteHeldBuffer(IStream* stream, LONGLONG whole, DWORD length, LONGLONG keep,
                            const BYTE* kept, bool write, bool flush);
    // Keeps the first failure that left the stream without some bytes; returns `hr`.
    HRESULT Note(HRESULT hr);

    CEncryptHandler& handler_;
    LONGLONG length_ = 0;     // image bytes appended
    LONGLONG storedEnd_ = 0;  // image position where the stored ciphertext ends
    LONGLONG heldStart_ = 0;  // image position of held_[0], on a block boundary; every
                              // byte before it is stored
    static constexpr size_t kBuffers = WriteBehind::kMostWrites + 1;
    BYTE* buffers_ = nullptr;         // the ring of buffers in one allocation
    size_t current_ = 0;              // the ring's buffer that held_ is
    BYTE* held_ = nullptr;            // plaintext of the image from heldStart_ to length_; the
                                      // others hold ciphertext that background writes may use
    LONGLONG writtenEnd_ = 0;         // image position where the background writes' blocks end
    std::deque<size_t> flushWrites_;  // the writes of FlushBehind not seen done yet
    LONGLONG touched_ = 0;            // bytes of each buffer that may hold plaintext
    WriteBehind behind_;
    bool tailStored_ = true;  // the stream ends in the padded encryption of what is held
    HRESULT firstFailure_ = S_OK;
    LONGLONG headerOffset_ = 0;
};
