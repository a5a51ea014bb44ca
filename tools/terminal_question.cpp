/*
 * Asks on /dev/tty rather than standard input or output, so both may be redirected.
 */
#include "tools/terminal_question.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

std::optional<bool> AskYesNo(const std::string& question) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (!isatty(fd) || tcgetpgrp(fd) != getpgrp()) {
        close(fd);
        return std::nullopt;
    }
    (void)!write(fd, question.data(), question.size());
    std::string line;
    // Reading ends at a newline, the end of input, an error or 256 characters.
    for (char c = 0; line.size() < 256;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    close(fd);
    // Leading blanks are skipped; an empty line counts as no.
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
}
