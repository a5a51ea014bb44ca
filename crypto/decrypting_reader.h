// Reads any range of an MP4 image stored behind a header as ciphertext blocks of a cipher
// handler's key. Stateless apart from the header offset: every call fetches the blocks
// that cover it and decrypts them afresh, so many threads may read at once. A large read is
// split among a few worker threads that the reader keeps for its lifetime.
#pragma once

#include <atomic>

#include "crypto/encrypt_handler.h"
#include "crypto/span_workers.h"
#include "platform/iasyncreader.h"

// Hands the reader the upstream IAsyncReader for one call, with a reference that the
// reader releases at the end of the call.
class AsyncReaderSource {
  public:
    [[nodiscard]] virtual HRESULT GetAsyncReader(IAsyncReader** reader) = 0;

  protected:
    ~AsyncReaderSource() = default;
};

class DecryptingReader {
  public:
    // `threads`: at most this many threads work on one read, the caller's included.
    DecryptingReader(CEncryptHandler& handler, AsyncReaderSource& source,
                     LONG threads = SpanWorkers::ProcessorThreads())
        : handler_(handler), source_(source), workers_(threads) {}

    // While on, every read runs wholly on the thread that asks for it. For callers that
    // read holding a lock the upstream reader may take (a connection holds its own filter's
    // lock and the upstream filter's): a worker would wait for that lock while the caller
    // waits for the worker.
    void ReadOnCallingThread(bool only) { callingThreadOnly_ = only; }

    // Stored bytes in front of the ciphertext; a negative value is ignored.
    void SetHeaderOffset(LONGLONG offset) {
        if (offset >= 0) headerOffset_ = offset;
    }
    LONGLONG HeaderOffset() const { return headerOffset_; }

    // The threads that share this reader's large reads, for callers that post reads ahead.
    SpanWorkers& Workers() { return workers_; }

    // S_OK with `count` image bytes from `position`; S_FALSE when the stored image ends
    // first (the bytes that exist are copied, the rest of `destination` is zeroed).
    // Without a key the bytes come from stored offset `position` unchanged.
    [[nodiscard]] HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination);
    // Stored bytes behind the header (the image and its padding), 0 when unknown.
    LONGLONG Length();
    // The image length without the padding, which the final block's padding check gives;
    // NTE_BAD_DATA for a wrong key or a damaged end (most of the time).
    [[nodiscard]] HRESULT ImageLength(LONGLONG* length);

  private:
    HRESULT ReadBlocks(IAsyncReader* reader, LONGLONG position, LONG count, BYTE* destination);
    HRESULT ReadInPlace(IAsyncReader* reader, LONGLONG position, LONG count, BYTE* destination);
    HRESULT ReadThroughScratch(IAsyncReader* reader, LONGLONG position, LONG count,
                               BYTE* destination);
    HRESULT ReadWholeBlocks(IAsyncReader* reader, LONGLONG position, LONGLONG length, BYTE* into);
    HRESULT ReadSpan(IAsyncReader* reader, LONGLONG position, LONGLONG length, BYTE* into);

    CEncryptHandler& handler_;
    AsyncReaderSource& source_;
    LONGLONG headerOffset_ = 0;
    SpanWorkers workers_;
    std::atomic<bool> callingThreadOnly_{false};
};
