// Whether a recording's inputs can be read again from their start, so that what a kill of
// the recorder loses still exists: regular files can, while standard input, pipes, FIFOs,
// devices and anything that is not a local file are live.
#pragma once

#include <string>
#include <vector>

bool InputsReplayable(const std::vector<std::string>& inputs);
