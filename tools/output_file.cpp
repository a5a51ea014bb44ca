#include "tools/output_file.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The temporary file of the running command, removed when a signal ends the process.
// A plain array, because the signal handler may only call async-signal-safe functions.
char pendingPath[PATH_MAX + 1];

void RemovePendingAndDie(int signal) {
    if (pendingPath[0] != '\0') unlink(pendingPath);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Track(const std::string& path) {
    if (path.size() > PATH_MAX) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, RemovePendingAndDie);
}

void Untrack() {
    pendingPath[0] = '\0';
}

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CheckOutputTarget(const std::string& path, std::string* error) {
    struct stat info {};
    if (path.empty() || path.back() == '/' ||
        (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        *error = "'" + path + "' is a folder: name a file to write";
        return false;
    }
    const std::string folder = FolderOf(path);
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "cannot write '" + path + "': the folder '" + folder + "' does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write '" + path + "': the folder '" + folder + "' is not writable";
        return false;
    }
    return true;
}

std::optional<OutputFile> OutputFile::Create(const std::string& finalPath, std::string* error) {
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (name.empty()) {
        *error = "'" + finalPath + "' names a folder, not a file";
        return std::nullopt;
    }
    std::string temporary = folder + "." + name + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = "cannot create a file next to '" + finalPath + "': " + std::strerror(errno);
        return std::nullopt;
    }
    close(fd);
    Track(temporary);
    return OutputFile(std::move(temporary), finalPath);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : temporary_(std::move(other.temporary_)), final_(std::move(other.final_)) {
    other.temporary_.clear();
}

OutputFile::~OutputFile() {
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Untrack();
    }
}

bool OutputFile::Commit(std::string* error) {
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        *error = "cannot rename the finished file to '" + final_ + "': " + std::strerror(errno);
        return false;
    }
    temporary_.clear();
    Untrack();
    return true;
}
