#include "mux/queue_limit.h"

#include <algorithm>

#include "platform/mediaguids.h"

LONG QueueLimitFor(const AM_MEDIA_TYPE& type) {
    if (!(type.majortype == MEDIATYPE_Audio)) return 10;
    // Subtype 0x000000FF (AAC) comes in many small frames.
    return type.subtype.Data1 == 0xFF ? 100 : 20;
}

REFERENCE_TIME QueueSpanFor(REFERENCE_TIME interval) {
    // A quarter second rides out the interleaving window (0.2 s) of a source that delivers
    // its streams in time order from one thread; a short interval leaves half of itself to
    // the samples given to the tracks.
    constexpr REFERENCE_TIME kSpan = 2500000;
    return interval > 0 ? std::min(kSpan, interval / 2) : 0;
}
