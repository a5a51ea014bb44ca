#include "tools/delivery_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/mediaguids.h"

namespace {

// -1 unless the variable names a file; opened once, by the first delivery.
int TraceFile() {
    static const int fd = [] {
        const char* path = std::getenv("TALVERN_DELIVERY_TRACE");
        return path != nullptr && *path != '\0'
                   ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                   : -1;
    }();
    return fd;
}

}  // namespace

void TraceDelivery(const GUID& majorType, REFERENCE_TIME start, REFERENCE_TIME stop) {
    const int fd = TraceFile();
    if (fd < 0) return;
    const char* kind = majorType == MEDIATYPE_Video   ? "video"
                       : majorType == MEDIATYPE_Audio ? "audio"
                                                      : "other";
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%s %lld %lld\n", kind,
                                static_cast<long long>(start), static_cast<long long>(stop));
    // O_APPEND makes each line one piece among the pins' threads; a trace that cannot be
    // written only leaves the test without its figures.
    if (n > 0) (void)!write(fd, line, static_cast<size_t>(n));
}
