#include "platform/dialog_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>

namespace {

// A lone Escape and the start of a key's escape sequence share the byte 0x1B; the rest
// of a sequence arrives at once, a person's next key much later.
constexpr int kSequenceGapMs = 30;
constexpr int kMaxSequenceBytes = 32;

std::mutex& ConfigLock() {
    static std::mutex lock;
    return lock;
}
std::string& ConfiguredDevice() {
    static std::string device;
    return device;
}

// One dialog owns the terminal at a time; the signal handlers below restore its settings.
std::mutex& SessionLock() {
    static std::mutex lock;
    return lock;
}

// Every signal that may end the process or be caught by a host: while a dialog is open
// each one restores the terminal, cancels the dialog and is then handled as it would have
// been. A host handler that returns therefore never leaves the prompt reading with echo
// back on.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGABRT,
                            SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGTSTP};
struct sigaction g_previous[std::size(kSignals)];
termios g_saved;
// Stored after g_saved, so that a handler on any thread that sees the descriptor also
// sees the settings to restore.
std::atomic<int> g_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
// Written by the handler, read by the prompt's poll: a signal handled on any thread wakes
// the dialog's thread.
int g_wakeRead = -1;
std::atomic<int> g_wakeWrite{-1};

extern "C" void RestoreAndReraise(int signal) {
    const int saved = errno;
    const int fd = g_fd.load(std::memory_order_acquire);
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
    const int wake = g_wakeWrite.load(std::memory_order_acquire);
    if (wake >= 0) {
        const char byte = 1;
        (void)!write(wake, &byte, 1);
    }
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
    }
    // Delivered with the previous disposition as soon as this handler returns.
    raise(signal);
    errno = saved;
}

bool OpenWakePipe() {
    int ends[2] = {-1, -1};
    if (g_wakeRead < 0) {
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        g_wakeRead = ends[0];
        g_wakeWrite.store(ends[1], std::memory_order_release);
    }
    char stale[64];
    while (read(g_wakeRead, stale, sizeof stale) > 0) {
    }
    return true;
}

// A background job that touched the terminal would be stopped (SIGTTOU, SIGTTIN) instead
// of failing; a terminal whose foreground is another process group is not ours to use.
bool InForeground(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

}  // namespace

void SetDialogTerminal(const char* devicePath) {
    std::lock_guard<std::mutex> hold(ConfigLock());
    ConfiguredDevice() = devicePath == nullptr ? std::string() : std::string(devicePath);
}

bool DialogTerminal::Open() {
    std::string device;
    {
        std::lock_guard<std::mutex> hold(ConfigLock());
        device = ConfiguredDevice().empty() ? "/dev/tty" : ConfiguredDevice();
    }
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved;
    if (!isatty(fd) || !InForeground(fd) || tcgetattr(fd, &saved) != 0) {
        close(fd);
        return false;
    }
    SessionLock().lock();
    if (!OpenWakePipe()) {
        SessionLock().unlock();
        close(fd);
        return false;
    }
    g_saved = saved;
    g_fd.store(fd, std::memory_order_release);
    fd_ = fd;
    struct sigaction restore = {};
    restore.sa_handler = RestoreAndReraise;
    // One handler at a time: a second signal waits until the first has restored.
    sigemptyset(&restore.sa_mask);
    for (int signal : kSignals) sigaddset(&restore.sa_mask, signal);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &restore, &g_previous[i]);

    termios raw = saved;
    // No echo, no line editing, and Ctrl-C arrives as a key instead of a signal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Flushing drops what was typed before the prompt appeared: it was echoed.
    tcsetattr(fd, TCSAFLUSH, &raw);
    return true;
}

DialogTerminal::~DialogTerminal() {
    if (fd_ < 0) return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    tcsetattr(fd_, TCSANOW, &g_saved);
    g_fd.store(-1, std::memory_order_release);
    close(fd_);
    SessionLock().unlock();
    // Ctrl-C was read as a key, not sent by the terminal: it is passed on as the interrupt
    // it stands for, now that the terminal is back as it was.
    if (interrupted_) raise(SIGINT);
}

void DialogTerminal::Write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool DialogTerminal::ReadByte(unsigned char* byte, int timeoutMs) {
    for (;;) {
        if (signalled_) return false;
        pollfd p[2] = {{fd_, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
        const int ready = poll(p, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (p[1].revents != 0) {
            signalled_ = true;
            return false;
        }
        const ssize_t n = read(fd_, byte, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

TerminalKey DialogTerminal::ReadKey() {
    using Kind = TerminalKey::Kind;
    unsigned char b = 0;
    if (!ReadByte(&b, -1)) return {Kind::EndOfInput};
    switch (b) {
        case '\r':
        case '\n':
            return {Kind::Enter};
        case 0x03:
            interrupted_ = true;
            return {Kind::Interrupt};
        case 0x04:
            return {Kind::EndOfInput};
        case 0x08:
        case 0x7F:
            return {Kind::Backspace};
        case 0x15:
            return {Kind::EraseLine};
        case 0x1B: {
            unsigned char next = 0;
            if (!ReadByte(&next, kSequenceGapMs)) return {Kind::Escape};
            if (next == '[' || next == 'O') {
                // A cursor or function key: swallow it up to its final byte.
                for (int i = 0; i < kMaxSequenceBytes && ReadByte(&next, kSequenceGapMs); ++i) {
                    if (next >= 0x40 && next <= 0x7E) break;
                }
            }
            return {Kind::Other};
        }
        default:
            break;
    }
    if (b < 0x20) return {Kind::Other};
    // UTF-8: the lead byte says how many continuation bytes follow.
    int extra = 0;
    char32_t cp = b;
    if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, cp = b & 0x07;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0F;
    } else if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, cp = b & 0x1F;
    } else if (b >= 0x80) {
        return {Kind::Other};
    }
    for (int i = 0; i < extra; ++i) {
        unsigned char c = 0;
        if (!ReadByte(&c, kSequenceGapMs) || (c & 0xC0) != 0x80) return {Kind::Other};
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {Kind::Other};
    return {Kind::Character, cp};
}
