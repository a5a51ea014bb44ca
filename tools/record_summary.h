// What `talvern record` tells the user: a progress line while recording (when stderr is
// a terminal) and a summary at the end.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class RecordSummary {
  public:
    RecordSummary(std::string growingFile, bool showProgress);
    // Media time recorded so far (100 ns); redraws at most a few times a second.
    void Update(REFERENCE_TIME recorded);
    // `leftOut` names each stream not recorded and why; `cutPackets` counts the packets
    // an interrupt or a short read cut, which are not in the file.
    void Finish(const std::string& output, REFERENCE_TIME recorded,
                const std::vector<std::string>& streams, const std::vector<std::string>& leftOut,
                size_t cutPackets);

  private:
    std::string file_;
    bool show_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// "1.5 MB", "820 kB", "3.2 GB".
std::string ByteCount(long long bytes);
