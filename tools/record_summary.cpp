/*
 * Turns media time, file size and wall time into the text a recording shows. The clock starts in
 * the constructor, so the elapsed time also covers what the caller does before and after the
 * recording itself. Update draws on stderr from the size of the growing file. Finish wipes that
 * line and reports on stdout from the size of the output, which must already exist under that
 * name.
 */
#include "tools/record_summary.h"

#include <sys/stat.h>
#include <cstdio>

namespace {

long long FileBytes(const std::string& path) {
    // A file that cannot be examined counts as 0 bytes, so the report goes on without its size.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

double Seconds(REFERENCE_TIME t) {
    return static_cast<double>(t) / 1e7;
}

}  // namespace

std::string ByteCount(long long bytes) {
    char text[32];
    // Units are decimal and tested from the largest down: 1,500,000 gives "1.5 MB", 820,000 gives
    // "820 kB" and 999 gives "999 bytes".
    if (bytes >= 1000LL * 1000 * 1000) {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000LL * 1000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%lld bytes", bytes);
    }
    return text;
}

RecordSummary::RecordSummary(std::string growingFile, bool showProgress)
    : file_(std::move(growingFile)),
      show_(showProgress),
      start_(std::chrono::steady_clock::now()) {}

void RecordSummary::Update(REFERENCE_TIME recorded) {
    if (!show_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(250)) return;
    lastDraw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The carriage return redraws in place, and the fixed widths keep a shorter value from leaving
    // old digits behind. The last figure is the speed: 60 s of media in 20 s is 3.0x.
    std::fprintf(stderr, "\rrecording: %8.1f s  %10s  %6.1fx ", Seconds(recorded),
                 ByteCount(FileBytes(file_)).c_str(),
                 elapsed > 0 ? Seconds(recorded) / elapsed : 0.0);
    std::fflush(stderr);
}

void RecordSummary::Finish(const std::string& output, REFERENCE_TIME recorded,
                           const std::vector<std::string>& streams,
                           const std::vector<std::string>& leftOut, size_t cutPackets) {
    // The 60 blanks cover the progress line, which is 43 columns at its minimum widths.
    if (show_) std::fprintf(stderr, "\r%60s\r", "");
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::printf("Recorded %zu stream%s, %.1f s of media, %s in %.1f s (%.1fx real time) to %s\n",
                streams.size(), streams.size() == 1 ? "" : "s", Seconds(recorded),
                ByteCount(FileBytes(output)).c_str(), elapsed,
                elapsed > 0 ? Seconds(recorded) / elapsed : 0.0, output.c_str());
    for (const std::string& s : streams) std::printf("  %s\n", s.c_str());
    if (!leftOut.empty()) std::printf("Left out:\n");
    for (const std::string& s : leftOut) std::printf("  %s\n", s.c_str());
    if (cutPackets > 0) {
        std::printf("Left out %zu incomplete packet%s (cut by the interrupt or a short read)\n",
                    cutPackets, cutPackets == 1 ? "" : "s");
    }
}
