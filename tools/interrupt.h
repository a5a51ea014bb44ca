// Ctrl-C for long commands: the first SIGINT, SIGTERM or SIGHUP (a closed terminal) asks
// the command to finish cleanly, the second aborts at once (removing the unfinished
// output file).
#pragma once

#include <string>

class InterruptGuard {
  public:
    // Installs the handlers; the previous ones come back when the guard goes.
    explicit InterruptGuard(const std::string& unfinishedFile);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Whether the first signal has arrived.
    static bool Requested();
};
