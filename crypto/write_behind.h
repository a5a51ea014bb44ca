// One thread that writes buffers to a stream while its owner fills the next ones, so that
// encrypting and writing a recording run side by side. Writes are done one after another
// in the order they were started, up to kMostWrites of them waiting or in flight: the
// owner starts a write, goes on with other memory, and waits for it (WaitUntilPending)
// before it touches that buffer again, or for all of them before it touches the stream.
// The thread starts with the first write and ends with the object. The owner serialises
// its own calls.
#pragma once

#include <atomic>
#include <deque>

#include "baseclasses/wxutil.h"
#include "platform/com_holder.h"
#include "platform/objidl.h"

class WriteBehind {
  public:
    // Writes waiting or in flight at most: a small recording's pieces (a checkpoint's) then
    // go one after the other while the owner fills the next, instead of each waiting for
    // the owner to notice that the one before is done.
    static constexpr size_t kMostWrites = 3;

    WriteBehind() = default;
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Writes `count` bytes of `data` at stream offset `offset` on the thread, after the
    // writes started before; `data` stays the caller's and unchanged until the write is
    // done. Only while fewer than kMostWrites are pending. Returns the write's number, for
    // WaitFor. Without a thread the write is done here, before Start returns.
    size_t Start(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count);
    // Waits until at most `pending` writes are waiting or in flight, and returns the first
    // failure (WriteStored's) of the writes done since the last wait that returned one:
    // each failure is returned once. Wait: until none is pending.
    [[nodiscard]] HRESULT WaitUntilPending(size_t pending);
    [[nodiscard]] HRESULT Wait() { return WaitUntilPending(0); }
    // Waits until the write Start numbered `write` is done, with the writes before it.
    [[nodiscard]] HRESULT WaitFor(size_t write);
    // Whether it is done already.
    bool Finished(size_t write) const { return finished_.load() >= write; }

  private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    void Run();
    bool StartThread();
    // Waits until `done` holds, under the lock.
    template <class Done>
    HRESULT WaitUntil(Done done);

    struct Job {
        ComHolder<IStream> stream;  // held while the write runs
        LONGLONG offset = 0;
        const BYTE* data = nullptr;
        DWORD count = 0;
    };

    CCritSec lock_;            // jobs_, the counts, failure_ and quit_
    CAMEvent work_{TRUE};      // set while a job waits, or the thread must end
    CAMEvent progress_{TRUE};  // set when a job is done
    HANDLE thread_ = nullptr;
    bool threadTried_ = false;
    bool quit_ = false;
    std::deque<Job> jobs_;  // the front one is in flight
    size_t started_ = 0;
    std::atomic<size_t> finished_{0};  // also read without the lock (Finished)
    HRESULT failure_ = S_OK;           // not yet returned
};
