// The command line of `talvern record`, read and checked into what the recording needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "tools/command.h"
#include "tools/stream_selection.h"

struct RecordSettings {
    ParsedArgs args;  // kept for the password options, read once the inputs are known
    std::string out;
    REFERENCE_TIME demo = 0;                   // built-in content to record; 0: none
    std::optional<REFERENCE_TIME> checkpoint;  // the muxer's own interval unless given
    bool sync = false;
    StreamSelection selection;

    const std::vector<std::string>& Inputs() const { return args.Operands(); }
};

// The settings of a record command line; nothing when it is wrong or the output cannot be
// written, told on stderr, with *status the exit status (also for --help).
std::optional<RecordSettings> ReadRecordSettings(const Command& self,
                                                 const std::vector<std::string>& args, int* status);
