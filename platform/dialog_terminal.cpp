#include "platform/dialog_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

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

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction g_previous[std::size(kSignals)];
termios g_saved;
volatile sig_atomic_t g_fd = -1;

extern "C" void RestoreAndReraise(int signal) {
    const int fd = g_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
    }
    // Delivered with the previous disposition as soon as this handler returns.
    raise(signal);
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
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) {
        close(fd);
        return false;
    }
    SessionLock().lock();
    g_saved = saved;
    g_fd = fd;
    fd_ = fd;
    struct sigaction restore = {};
    restore.sa_handler = RestoreAndReraise;
    sigemptyset(&restore.sa_mask);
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
    g_fd = -1;
    close(fd_);
    SessionLock().unlock();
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
        pollfd p = {fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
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
