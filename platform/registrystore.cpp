#include "platform/registrystore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace registry_store {
namespace {

// A registry larger than this is not one we wrote.
constexpr off_t kMaxFileBytes = 64 << 20;

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The last contents read, reused while the file is unchanged. File identity alone can
// miss a change (a freed inode is reused within one timestamp tick), so every writer
// also counts its writes in the lock file, which readers compare under their lock.
struct Cache {
    std::mutex mutex;
    std::string path;
    FileIdentity identity;
    uint64_t generation = 0;
    std::optional<RegTree> tree;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

FileIdentity Identify(const std::string& path) {
    struct stat st {};
    FileIdentity id;
    if (stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

bool MakeParentDirs(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Holds a flock on the lock file beside the registry for its lifetime.
class FileLock {
  public:
    FileLock(const std::string& path, int operation) {
        if (operation == LOCK_EX && !MakeParentDirs(path)) return;
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 && operation == LOCK_SH && errno == ENOENT) {
            missingDir_ = true;  // nothing was ever written: the defaults apply
            return;
        }
        if (fd_ < 0) return;
        while (flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing drops the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0 || missingDir_; }

    uint64_t Generation() const {
        uint64_t value = 0;
        if (fd_ < 0 || pread(fd_, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            return 0;
        return value;
    }
    bool BumpGeneration() const {
        uint64_t value = Generation() + 1;
        return pwrite(fd_, &value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
    }

  private:
    int fd_ = -1;
    bool missingDir_ = false;
};

std::optional<std::string> ReadWhole(const std::string& path, const FileIdentity& id) {
    if (id.size > kMaxFileBytes) return std::nullopt;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(static_cast<size_t>(id.size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != text.size()) return std::nullopt;
    return text;
}

// Brings the cache up to date with the file; false when the file cannot be used.
// Called with the cache mutex and a file lock held.
bool Refresh(Cache& cache, const std::string& path, const FileLock& lock) {
    FileIdentity id = Identify(path);
    uint64_t generation = lock.Generation();
    if (cache.tree && cache.path == path && cache.identity == id &&
        cache.generation == generation) {
        return true;
    }
    cache.tree.reset();
    cache.path = path;
    cache.identity = id;
    cache.generation = generation;
    if (!id.exists) {
        cache.tree = DefaultContents();
        return true;
    }
    std::optional<std::string> text = ReadWhole(path, id);
    if (!text) return false;
    cache.tree = RegTree::Parse(*text);
    return cache.tree.has_value();
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace

std::string FilePath() {
    if (const char* explicitPath = std::getenv("TALVERN_REGISTRY");
        explicitPath != nullptr && *explicitPath != '\0') {
        return explicitPath;
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/talvern/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share/talvern/registry";
    }
    return {};
}

LONG Read(const std::function<LONG(const RegTree&)>& fn) {
    std::string path = FilePath();
    if (path.empty()) return ERROR_CANTOPEN;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    FileLock lock(path, LOCK_SH);
    if (!lock.Held() || !Refresh(cache, path, lock)) return ERROR_CANTREAD;
    return fn(*cache.tree);
}

LONG Write(const std::function<LONG(RegTree&, bool* changed)>& fn) {
    std::string path = FilePath();
    if (path.empty()) return ERROR_CANTOPEN;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    FileLock lock(path, LOCK_EX);
    if (!lock.Held()) return ERROR_CANTWRITE;
    if (!Refresh(cache, path, lock)) return ERROR_CANTREAD;
    RegTree next = *cache.tree;
    bool changed = false;
    LONG result = fn(next, &changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    // Counted before the rename: a writer that dies in between costs readers one re-read.
    if (!lock.BumpGeneration()) return ERROR_CANTWRITE;
    cache.tree.reset();
    if (!WriteAtomically(path, next.Serialize())) return ERROR_CANTWRITE;
    cache.tree = std::move(next);
    cache.identity = Identify(path);
    cache.generation = lock.Generation();
    return ERROR_SUCCESS;
}

}  // namespace registry_store
