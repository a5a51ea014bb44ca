// How many sample copies an input pin's queue holds before Receive waits: enough for the
// producer to run on through several interleaving windows while the worker serves the other
// inputs, so that small samples cross between the threads in batches, not one wake-up each.
// The byte limit keeps large samples from making that many a memory load. (While checkpoints
// are written the queue is also bounded in media time: CEncryptMuxer::QueueSpan.)
#pragma once

#include "platform/mediatypes.h"

// Before a connection is known.
inline constexpr LONG kDefaultQueueLimit = 5;
// Of sample bytes in one pin's queue, whatever its count.
inline constexpr LONGLONG kQueueByteLimit = 4 * 1024 * 1024;

[[nodiscard]] LONG QueueLimitFor(const AM_MEDIA_TYPE& type);
