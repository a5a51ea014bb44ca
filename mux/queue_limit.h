// How many sample copies an input pin's queue holds before Receive waits: enough to ride
// out the interleaving window at the stream's usual sample rate. While checkpoints are
// written the queue is also bounded in media time, so that what waits in it, lost with
// the process if it dies, is a known part of the checkpoint interval.
#pragma once

#include "platform/mediatypes.h"

// Before a connection is known.
inline constexpr LONG kDefaultQueueLimit = 5;

[[nodiscard]] LONG QueueLimitFor(const AM_MEDIA_TYPE& type);

// The media time an input's queue may hold beyond the last sample given to its track
// (100 ns), for checkpoints `interval` apart; 0 (none) without checkpoints.
[[nodiscard]] REFERENCE_TIME QueueSpanFor(REFERENCE_TIME interval);
