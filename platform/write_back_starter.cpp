#include "platform/write_back_starter.h"

#include <fcntl.h>

#include <system_error>

namespace {

// Only a hint: a file system without it leaves everything to the final flush, as before.
void StartWriteBack(int fd) {
    (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

WriteBackStarter::~WriteBackStarter() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void WriteBackStarter::Request() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        requested_ = true;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                requested_ = false;
            }
        }
    }
    if (thread_.joinable()) {
        wake_.notify_one();
    } else {
        StartWriteBack(fd_);  // no thread to be had: the writer submits them itself
    }
}

void WriteBackStarter::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return requested_ || quit_; });
        if (quit_) return;  // what is left goes with the final flush
        requested_ = false;
        hold.unlock();
        StartWriteBack(fd_);
        hold.lock();
    }
}
