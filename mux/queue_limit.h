// How many sample copies an input pin's queue holds before Receive waits: enough to ride
// out the interleaving window at the stream's usual sample rate. (While checkpoints are
// written the queue is also bounded in media time: CEncryptMuxer::QueueSpan.)
#pragma once

#include "platform/mediatypes.h"

// Before a connection is known.
inline constexpr LONG kDefaultQueueLimit = 5;

[[nodiscard]] LONG QueueLimitFor(const AM_MEDIA_TYPE& type);
