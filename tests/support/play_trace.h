// The lines of `talvern play --trace` output that tests look at: one JSON object a line,
// a sample (pin, times, flags) or an event (new segment, end of stream).
#pragma once

#include <string>
#include <vector>

#include "support/external_tools.h"

// Times are in units of 100 ns. An empty event marks a sample, and fields absent from the line
// keep these defaults.
struct TraceLine {
    std::string pin;
    std::string event;
    long long start = 0;
    long long stop = 0;
    bool openEnded = false;  // "stop_100ns": null, a segment without a stop
    bool sync = false;
    bool preroll = false;
};

// Finds the key by its exact text, with one space after the colon, and returns the value without
// quotes. From {"pin": "Out", "sync": true} it gives Out for pin and true for sync; an absent key
// gives an empty string.
inline std::string TraceField(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\": ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    size_t from = at + marker.size();
    if (line[from] == '"') {
        const size_t end = line.find('"', from + 1);
        return line.substr(from + 1, end - from - 1);
    }
    const size_t end = line.find_first_of(",}", from);
    return line.substr(from, end - from);
}

// Lines that do not begin with a brace are passed over, so other output may stand between the
// trace lines.
inline std::vector<TraceLine> ParseTrace(const std::string& text) {
    std::vector<TraceLine> lines;
    for (const std::string& raw : Lines(text)) {
        if (raw.empty() || raw[0] != '{') continue;
        TraceLine t;
        t.pin = TraceField(raw, "pin");
        t.event = TraceField(raw, "event");
        const std::string start = TraceField(raw, "start_100ns");
        if (!start.empty()) t.start = std::stoll(start);
        const std::string stop = TraceField(raw, "stop_100ns");
        // Null is singled out before the conversion, since std::stoll throws on text that is not a
        // number. An absent stop leaves 0 and is not open-ended.
        t.openEnded = stop == "null";
        if (!stop.empty() && !t.openEnded) t.stop = std::stoll(stop);
        t.sync = TraceField(raw, "sync") == "true";
        t.preroll = TraceField(raw, "preroll") == "true";
        lines.push_back(t);
    }
    return lines;
}

inline std::vector<TraceLine> SamplesOf(const std::vector<TraceLine>& trace,
                                        const std::string& pin) {
    std::vector<TraceLine> samples;
    for (const TraceLine& t : trace) {
        if (t.pin == pin && t.event.empty()) samples.push_back(t);
    }
    return samples;
}
