#include "tools/interrupt.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t signals = 0;
char unfinished[4096];
struct sigaction previousInt;
struct sigaction previousTerm;

void OnSignal(int) {
    signals = signals + 1;
    if (signals >= 2) {
        if (unfinished[0] != 0) unlink(unfinished);
        constexpr char kMessage[] = "\ntalvern: aborted\n";
        (void)!write(2, kMessage, sizeof kMessage - 1);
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
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    unfinished[0] = 0;
}

bool InterruptGuard::Requested() { return signals > 0; }
