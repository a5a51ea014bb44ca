/*
 * Counts the finishing signals, so that a command can poll Requested() between steps and end in
 * order, while a second signal ends the process from inside the handler. Guard and handler share
 * the variables of this file, so only one guard may exist at a time.
 */
#include "tools/interrupt.h"

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace {

// Signals may be handled on any of the process's threads at once: a lock-free atomic
// counts each of them (a volatile flag could lose the second Ctrl-C).
std::atomic<int> signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
char unfinished[4096];
constexpr int kFinishingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[std::size(kFinishingSignals)];

void OnSignal(int) {
    // The three signals share one count: SIGTERM followed by SIGINT aborts too. Only
    // async-signal-safe calls may be made here.
    if (++signals >= 2) {
        if (unfinished[0] != 0) unlink(unfinished);
        constexpr char kMessage[] = "\ntalvern: aborted\n";
        (void)!write(2, kMessage, sizeof kMessage - 1);
        // 128 + 2, the shell's code for SIGINT, whichever signal came second.
        _exit(130);
    }
    constexpr char kMessage[] = "\ntalvern: finishing the file (press Ctrl-C again to abort)\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
}

}  // namespace

InterruptGuard::InterruptGuard(const std::string& unfinishedFile) {
    signals = 0;
    std::strncpy(unfinished, unfinishedFile.c_str(), sizeof unfinished - 1);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFinishingSignals); ++i)
        sigaction(kFinishingSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < std::size(kFinishingSignals); ++i)
        sigaction(kFinishingSignals[i], &previous[i], nullptr);
    unfinished[0] = 0;
}

bool InterruptGuard::Requested() {
    return signals > 0;
}
