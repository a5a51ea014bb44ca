/*
 * Redraws one terminal line in place as a byte count grows; whether to show it at all is settled
 * once, in the constructor.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {
// Below this a command is over before a progress line could help.
constexpr int64_t kWorthShowing = 16 << 20;
}  // namespace

Progress::Progress(const char* verb, int64_t total)
    : verb_(verb), total_(total), shown_(total >= kWorthShowing && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    if (shown_ && lastPercent_ >= 0) std::fprintf(stderr, "\r\033[K");
}

void Progress::Update(int64_t done) {
    if (!shown_) return;
    // shown_ implies a total of at least 16 MiB, so this never divides by zero.
    const int percent = static_cast<int>(done * 100 / total_);
    // Redraws only when the whole percentage changes, however often the caller reports.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(stderr, "\r%s: %3d%% (%lld of %lld MiB)", verb_, percent,
                 static_cast<long long>(done >> 20), static_cast<long long>(total_ >> 20));
    std::fflush(stderr);
}
