// The command line of `talvern play`, read and checked into what the playback needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "tools/command.h"
#include "tools/playback_sink.h"

struct PlaySettings {
    ParsedArgs args;  // kept for the password options, read once the file is checked
    std::string path;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;  // 0: to the end
    double rate = 1.0;
    PlaybackOptions options;            // its container is set once the export is open
    std::string output;                 // -o as given: a folder, a container file or "-"
    std::optional<std::string> format;  // set: every track goes into one container of it
    bool toStdout = false;              // the container goes to standard output
    std::string thumbnails;             // the contact sheet to write; empty: none
    bool window = false;                // play on screen (tools/play_window.h)
};

// The settings of a play command line; nothing when it is wrong or an output file may
// not be replaced, told on stderr, with *status the exit status (also for --help).
std::optional<PlaySettings> ReadPlaySettings(const Command& self,
                                             const std::vector<std::string>& args, int* status);
