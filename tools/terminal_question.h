// A yes/no question on the terminal, as ffmpeg asks before replacing a file.
#pragma once

#include <optional>
#include <string>

// The answer typed on the controlling terminal (a line starting with y or Y is yes);
// nothing when there is no terminal, or it belongs to another process group (a background
// job, which must not be stopped by the terminal).
std::optional<bool> AskYesNo(const std::string& question);
