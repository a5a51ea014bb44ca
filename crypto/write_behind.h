// One thread that writes a buffer to a stream while its owner fills the next one, so that
// encrypting and writing a recording run side by side. One write at a time: the owner
// starts a write, goes on with other memory, and waits for the write before it touches
// that buffer or the stream again. The thread starts with the first write and ends with
// the object. The owner serialises its own calls.
#pragma once

#include "baseclasses/wxutil.h"
#include "platform/com_holder.h"
#include "platform/objidl.h"

class WriteBehind {
  public:
    WriteBehind() { done_.Set(); }
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Writes `count` bytes of `data` at stream offset `offset` on the thread; `data` stays
    // the caller's and unchanged until Wait returns. Only when no write is in flight (a
    // new one after Wait). Without a thread the write is done here, before Start returns.
    void Start(IStream* stream, LONGLONG offset, const BYTE* data, DWORD count);
    // Waits for the write in flight and returns its result (WriteStored's): S_OK when there
    // was none. Each result is returned once.
    [[nodiscard]] HRESULT Wait();

  private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    void Run();
    bool StartThread();

    struct Job {
        ComHolder<IStream> stream;  // held while the write runs
        LONGLONG offset = 0;
        const BYTE* data = nullptr;
        DWORD count = 0;
    };

    CCritSec lock_;        // job_, result_ and quit_
    CAMEvent work_;        // a job was given, or the thread must end
    CAMEvent done_{TRUE};  // set while no write is in flight
    HANDLE thread_ = nullptr;
    bool threadTried_ = false;
    bool quit_ = false;
    Job job_;
    HRESULT result_ = S_OK;
};
