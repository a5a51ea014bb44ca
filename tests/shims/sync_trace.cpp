// Preloaded into a program under test, logs the calls that decide whether its output
// survives a power loss: fsync and fdatasync (with the path of the descriptor) and
// rename (with both paths made absolute), one line each, appended to the file named by
// SYNC_TRACE. The calls themselves go through unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string Absolute(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "/" + path;
}

std::string PathOf(int fd) {
    char link[64];
    char target[PATH_MAX] = {};
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

void Log(const std::string& line) {
    const char* file = getenv("SYNC_TRACE");
    if (file == nullptr) return;
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    Log("rename " + Absolute(from) + " " + Absolute(to));
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}
