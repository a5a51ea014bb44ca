#include "tools/output_file.h"
#include "tools/stream_target.h"

#include "tools/terminal_question.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The temporary files of the running command, removed when a signal ends the process.
// Plain arrays, because the signal handler may only call async-signal-safe functions; a
// slot's flag is set once its path is complete.
constexpr int kPendingSlots = 32;  // more than play's sinks
char pendingPaths[kPendingSlots][PATH_MAX + 1];
std::atomic<bool> pendingUsed[kPendingSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

void RemovePendingAndDie(int signal) {
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// The slot now holding `path`, or -1 when none is free (the file then stays unremoved
// by a signal, nothing worse).
int Track(const std::string& path) {
    if (path.size() > PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        if (pendingUsed[i]) continue;
        std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
        pendingUsed[i] = true;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, RemovePendingAndDie);
        return i;
    }
    return -1;
}

void Untrack(int slot) {
    if (slot >= 0) pendingUsed[slot] = false;
}

// Flushes a file or folder to the disk.
bool Flush(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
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

bool CheckSeekableOutput(const std::string& path, std::string* error) {
    if (!IsStreamOutput(path)) return true;
    *error =
        "'" + path + "' is not a regular file: a recording is completed by writing back into it";
    return false;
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
    const int slot = Track(temporary);
    return OutputFile(std::move(temporary), finalPath, slot);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : temporary_(std::move(other.temporary_)), final_(std::move(other.final_)), slot_(other.slot_) {
    other.temporary_.clear();
    other.slot_ = -1;
}

OutputFile::~OutputFile() {
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        Untrack(slot_);
    }
}

bool OutputFile::Commit(std::string* error) {
    // The data first, then the name, then the folder that holds the name: a power loss
    // at any point leaves the old file or the whole new one, never an empty final name.
    if (!Flush(temporary_, O_RDONLY)) {
        *error = "cannot flush '" + final_ + "' to the disk: " + std::strerror(errno);
        return false;
    }
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        *error = "cannot rename the finished file to '" + final_ + "': " + std::strerror(errno);
        return false;
    }
    temporary_.clear();
    Untrack(slot_);
    slot_ = -1;
    if (!Flush(FolderOf(final_), O_RDONLY | O_DIRECTORY)) {
        *error = "cannot flush the folder of '" + final_ + "' to the disk: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<Overwrite> OverwriteChoice(const ParsedArgs& args) {
    const bool always = args.Has("overwrite");
    const bool never = args.Has("no-overwrite");
    if (always && never) return std::nullopt;
    return always ? Overwrite::kAlways : never ? Overwrite::kNever : Overwrite::kAsk;
}

bool CheckNewOutput(const std::string& path, Overwrite overwrite, std::string* error) {
    if (!CheckOutputTarget(path, error)) return false;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || overwrite == Overwrite::kAlways) return true;
    if (overwrite == Overwrite::kAsk) {
        const std::optional<bool> yes =
            AskYesNo("File '" + path + "' already exists. Overwrite? [y/N] ");
        if (yes.value_or(false)) return true;
        if (yes) {
            *error = "'" + path + "' exists and was left as it is";
            return false;
        }
    }
    *error = "'" + path + "' exists: -y replaces it";
    return false;
}
