/*
 * Passes only when stat finds a regular file for each name; an empty list passes, a missing path
 * fails.
 */
#include "tools/replayable_inputs.h"

#include <sys/stat.h>

#include <algorithm>

bool InputsReplayable(const std::vector<std::string>& inputs) {
    return std::all_of(inputs.begin(), inputs.end(), [](const std::string& input) {
        struct stat info {};
        return input != "-" && stat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    });
}
