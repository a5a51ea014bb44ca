/*
 * Keeps a registry tree in a file shared between processes, with the last parsed copy cached in
 * memory. An outermost call locks the cache mutex, then the lock file, brings the cache up to date
 * and only then runs the caller's function. A change is made on a copy, which is written to the
 * file first and moved into the cache last. A transaction holds both locks until it ends and is
 * found through a thread-local pointer, so calls made by its thread work on its private tree and
 * take no locks of their own.
 */
#include "platform/registrystore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // Empty after a failed read, parse or store, which makes the next Refresh read the file again
    // even when identity and generation match.
    std::optional<RegTree> tree;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// The last failure's explanation, behind its own lock: Problem() may be asked while a
// transaction holds the cache.
std::mutex problemMutex;
std::string problemText;

void SetProblem(std::string text) {
    std::lock_guard<std::mutex> hold(problemMutex);
    problemText = std::move(text);
}

std::string Why(int error) {
    return std::strerror(error);
}

// A failed stat gives the default identity with exists false, which Refresh answers with the
// default contents.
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

// Makes the folders above the file but not the last component: for /a/b/registry it tries /a, then
// /a/b. The search starts at index 1 so that a leading slash does not ask for a folder with an
// empty name.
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
    // The lock sits on a separate file because replacing the registry by rename gives its path a
    // new inode, and a flock on the old one would not keep newcomers out. The constructor waits
    // until the lock is free. A failure shows only through Held(), so check that before relying on
    // the lock.
    FileLock(const std::string& path, int operation) {
        if (operation == LOCK_EX && !MakeParentDirs(path)) return;
        fd_ = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // O_CREAT would have made the file itself, so ENOENT here means that its folder is absent.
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

    // A new lock file is empty, so the short read yields 0 and the first write counts to 1.
    uint64_t Generation() const {
        uint64_t value = 0;
        if (fd_ < 0 || pread(fd_, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
            return 0;
        return value;
    }
    // Reads, adds one and writes back as separate steps, so the lock must be held exclusively or
    // two writers could store the same number.
    bool BumpGeneration() const {
        uint64_t value = Generation() + 1;
        return pwrite(fd_, &value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
    }

  private:
    int fd_ = -1;
    bool missingDir_ = false;
};

std::optional<std::string> ReadWhole(const std::string& path, const FileIdentity& id) {
    if (id.size > kMaxFileBytes) {
        SetProblem("the registry file " + path + " is too large to be one; move it away: the " +
                   "next use starts a fresh registry");
        return std::nullopt;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetProblem("cannot read the registry file " + path + ": " + Why(errno));
        return std::nullopt;
    }
    // The buffer has exactly the size recorded in id, and the loop is needed because read may
    // return fewer bytes than asked. If the file shrank after Identify, done stays below that size
    // and the call fails rather than returning a shorter text.
    std::string text(static_cast<size_t>(id.size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != text.size()) {
        SetProblem("cannot read the registry file " + path + ": it changed while read");
        return std::nullopt;
    }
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
    // An empty file (made by hand, or left by a tool that truncates before writing)
    // holds nothing, like a missing one.
    if (!id.exists || id.size == 0) {
        cache.tree = DefaultContents();
        return true;
    }
    std::optional<std::string> text = ReadWhole(path, id);
    if (!text) return false;
    cache.tree = RegTree::Parse(*text);
    if (!cache.tree) {
        SetProblem("the registry file " + path +
                   " is damaged (not a registry file, or cut short); move it away: the next " +
                   "use starts a fresh registry and registers the filters again");
    }
    return cache.tree.has_value();
}

// Fills a temporary file in the same folder, so that the rename stays on one filesystem and swaps
// the contents in one step. A fixed temporary name is enough because writers hold the exclusive
// lock, and O_TRUNC clears what an interrupted writer left behind.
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
    // The data must reach the disk before the rename, or a crash could leave the registry's name
    // on incomplete contents.
    bool ok = done == text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        // The rename itself lasts only once the folder is flushed.
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    SetProblem("cannot write the registry file " + path + ": " + Why(errno));
    unlink(temporary.c_str());
    return false;
}

// Stores `next` as the registry's contents under the writers' lock.
LONG Store(Cache& cache, const std::string& path, const FileLock& lock, RegTree next) {
    // Counted before the rename: a writer that dies in between costs readers one re-read.
    if (!lock.BumpGeneration()) {
        SetProblem("cannot write the lock file " + path + ".lock: " + Why(errno));
        return ERROR_CANTWRITE;
    }
    // Dropped before writing, so that after a failed write the next call reads whatever the file
    // then holds.
    cache.tree.reset();
    if (!WriteAtomically(path, next.Serialize())) return ERROR_CANTWRITE;
    cache.tree = std::move(next);
    // Recorded from the new file, so this process's next call finds a match and need not parse
    // what it just wrote.
    cache.identity = Identify(path);
    cache.generation = lock.Generation();
    return ERROR_SUCCESS;
}

bool Locked(const FileLock& lock, const std::string& path) {
    if (!lock.Held()) SetProblem("cannot lock the registry file " + path + ".lock: " + Why(errno));
    return lock.Held();
}

}  // namespace

// Members are destroyed in reverse order, so the file lock goes before the cache mutex. A failure
// in the constructor stays in status, which Read, Write and Commit return instead of working on
// the empty tree.
struct Transaction::State {
    std::unique_lock<std::mutex> cacheLock;
    std::unique_ptr<FileLock> lock;
    std::string path;
    RegTree tree;
    bool changed = false;
    LONG status = ERROR_SUCCESS;
};

namespace {

// The transaction the calling thread runs, if any.
thread_local Transaction::State* active = nullptr;

}  // namespace

// XDG_DATA_HOME and HOME count only when absolute: with XDG_DATA_HOME=data that variable is passed
// over and HOME is tried. The explicit path is taken as it stands, relative or not. The
// environment is asked again on each call, which is why the cache also remembers its path.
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

// Later successes do not clear the text, so it is worth reading only right after a failed call.
std::string Problem() {
    std::lock_guard<std::mutex> hold(problemMutex);
    return problemText;
}

// Outside a transaction fn runs with the cache mutex held, so it must not call Read or Write or
// start a Transaction: the mutex is not recursive. The tree it receives is valid only during the
// call, as a later refresh or store replaces it.
LONG Read(const std::function<LONG(const RegTree&)>& fn) {
    if (active != nullptr)
        return active->status != ERROR_SUCCESS ? active->status : fn(active->tree);
    std::string path = FilePath();
    if (path.empty()) return ERROR_CANTOPEN;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    FileLock lock(path, LOCK_SH);
    if (!Locked(lock, path) || !Refresh(cache, path, lock)) return ERROR_CANTREAD;
    return fn(*cache.tree);
}

LONG Write(const std::function<LONG(RegTree&, bool* changed)>& fn) {
    if (active != nullptr) {
        if (active->status != ERROR_SUCCESS) return active->status;
        // A copy even inside a transaction, so that an fn failing halfway leaves the run's earlier
        // changes as they were.
        RegTree next = active->tree;
        bool changed = false;
        const LONG result = fn(next, &changed);
        if (result == ERROR_SUCCESS && changed) {
            active->tree = std::move(next);
            active->changed = true;
        }
        return result;
    }
    std::string path = FilePath();
    if (path.empty()) return ERROR_CANTOPEN;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.mutex);
    FileLock lock(path, LOCK_EX);
    if (!Locked(lock, path)) return ERROR_CANTWRITE;
    if (!Refresh(cache, path, lock)) return ERROR_CANTREAD;
    RegTree next = *cache.tree;
    bool changed = false;
    LONG result = fn(next, &changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    return Store(cache, path, lock, std::move(next));
}

Transaction::Transaction() {
    if (active != nullptr) return;  // joins the outer one
    state_ = new State;
    state_->path = FilePath();
    Cache& cache = TheCache();
    state_->cacheLock = std::unique_lock<std::mutex>(cache.mutex);
    if (state_->path.empty()) {
        state_->status = ERROR_CANTOPEN;
    } else {
        state_->lock = std::make_unique<FileLock>(state_->path, LOCK_EX);
        if (!Locked(*state_->lock, state_->path)) {
            state_->status = ERROR_CANTWRITE;
        } else if (!Refresh(cache, state_->path, *state_->lock)) {
            state_->status = ERROR_CANTREAD;
        } else {
            state_->tree = *cache.tree;
        }
    }
    // Set after a failure too: this thread already owns the cache mutex, and a Read or Write that
    // missed the transaction would try to lock it again.
    active = state_;
}

// Must run on the constructing thread, since active is per thread and a mutex has to be unlocked
// by its owner.
Transaction::~Transaction() {
    if (state_ == nullptr) return;
    if (active == state_) active = nullptr;
    delete state_;
}

// A nested transaction has no state, so its Commit returns ERROR_SUCCESS and stores nothing; the
// outer Commit reports the real outcome. Without a change the file is left alone. Deleting the
// state releases the locks, so it has to come after the store.
LONG Transaction::Commit() {
    if (state_ == nullptr || done_) return ERROR_SUCCESS;
    done_ = true;
    active = nullptr;
    LONG result = state_->status;
    if (result == ERROR_SUCCESS && state_->changed)
        result = Store(TheCache(), state_->path, *state_->lock, std::move(state_->tree));
    delete state_;
    state_ = nullptr;
    return result;
}

}  // namespace registry_store
