/*
 * Drives the two ends of a pseudo-terminal: keys go into the master side, and what the slave side
 * prints is gathered until an expected text shows up. The master descriptor doubles as the state:
 * it is -1 after a failed open or after CloseMaster, and then Type writes nothing and WaitFor can
 * only find text gathered earlier.
 */
#include "pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = name;
}

PseudoTerminal::~PseudoTerminal() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
}

void PseudoTerminal::Type(const std::string& keys) {
    size_t done = 0;
    while (master_ >= 0 && done < keys.size()) {
        // A write may take only part of the keys, so the loop resumes at the first byte not yet
        // written.
        const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool PseudoTerminal::WaitFor(const std::string& text, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || master_ < 0) return false;
        pollfd p = {master_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the check of the time left
        // decides whether to stop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

void PseudoTerminal::CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool PseudoTerminal::Cooked() const {
    termios t = {};
    if (tcgetattr(slave_, &t) != 0) return false;
    return (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0 && (t.c_lflag & ISIG) != 0;
}
