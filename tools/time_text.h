// Times as people write them and as JSON can carry them.
#pragma once

#include <string>

#include "platform/wintypes.h"

// [[HH:]MM:]SS[.frac], as ffmpeg takes it: "90", "1:30", "00:01:30.25". Minutes and
// seconds after a colon are below 60; false for anything else, or for more than 1e9 s.
bool ParseTime(const std::string& text, LONGLONG* value100ns);

// HH:MM:SS.mmm, hours growing past 99 when they must.
std::string TimeText(LONGLONG value100ns);

// A 100 ns time as a JSON number, or null when it is beyond 2^53, where JSON's numbers
// stop being exact: such times stand for "open-ended" (a segment without a stop).
std::string JsonTime(LONGLONG value100ns);
