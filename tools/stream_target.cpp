/*
 * Moves bytes between file descriptors with plain read and write, retrying after signals and
 * partial writes. CopyToStream joins a source file to an opened stream output, and SpoolFolder
 * collects standard input in a folder that lives as long as its owner.
 */
#include "tools/stream_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

bool CopyFd(int in, int out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        // A signal can interrupt a read before any data arrives; that is no error, and zero bytes
        // is the end of the input.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteToStream(out, buffer, static_cast<size_t>(n))) return false;
    }
}

}  // namespace

bool IsStreamOutput(const std::string& path) {
    if (path == "-") return true;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool WriteToStream(int fd, const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // write may take only part of the data: if 4096 of 65536 bytes go out, the next round
        // starts 4096 further on with 61440 left.
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

int OpenStream(const std::string& path, std::string* error) {
    if (path == "-") return STDOUT_FILENO;
    // Without O_CREAT and O_TRUNC this opens only what already exists.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) *error = "cannot write '" + path + "': " + std::strerror(errno);
    return fd;
}

void CloseStream(int fd) {
    // Standard output belongs to the whole process and stays open. A negative descriptor is
    // ignored, so callers may pass on a failed open.
    if (fd != STDOUT_FILENO && fd >= 0) close(fd);
}

bool CopyToStream(const std::string& from, const std::string& path, std::string* error) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = "cannot read '" + from + "': " + std::strerror(errno);
        return false;
    }
    const int out = OpenStream(path, error);
    const bool copied = out >= 0 && CopyFd(in, out);
    // Set only when the open worked, which keeps OpenStream's own message, and before the closes
    // below, which could change errno.
    if (out >= 0 && !copied) *error = "cannot write '" + path + "': " + std::strerror(errno);
    CloseStream(out);
    close(in);
    return copied;
}

std::optional<SpoolFolder> SpoolFolder::Create(std::string* error) {
    // mkdtemp writes the chosen name over the X characters, so the string must be modifiable and
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvern-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot create a temporary folder: " + std::string(std::strerror(errno));
        return std::nullopt;
    }
    return SpoolFolder(pattern);
}

SpoolFolder::~SpoolFolder() {
    // A moved-from folder has an empty path, so only the present owner removes the files.
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool SpoolFolder::TakeStandardInput(const std::string& name, std::string* error) const {
    // O_EXCL makes the call fail when the name already exists in the folder.
    const int out = open(File(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool copied = out >= 0 && CopyFd(STDIN_FILENO, out);
    if (!copied) *error = "cannot take standard input: " + std::string(std::strerror(errno));
    if (out >= 0) close(out);
    return copied;
}
