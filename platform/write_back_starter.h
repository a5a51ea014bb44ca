// Starts the disk writes of a file's written pages on a thread of its own. Submitting them
// costs the file system real work (allocating blocks, building the requests), which the
// thread that writes the file need not wait for. The thread starts with the first request
// and ends with the object, which must go before the descriptor is closed.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class WriteBackStarter {
  public:
    explicit WriteBackStarter(int fd) : fd_(fd) {}
    ~WriteBackStarter();
    WriteBackStarter(const WriteBackStarter&) = delete;
    WriteBackStarter& operator=(const WriteBackStarter&) = delete;

    // Asks for the write-back of every page written so far; requests that come while one
    // is being submitted are served by one more submission.
    void Request();

  private:
    void Run();

    const int fd_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool requested_ = false;  // under lock_
    bool quit_ = false;       // under lock_
    std::thread thread_;
};
