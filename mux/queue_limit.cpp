#include "mux/queue_limit.h"

#include "platform/mediaguids.h"

// A second of pictures at 100 frames a second; four seconds of sound in 4 KB buffers.
LONG QueueLimitFor(const AM_MEDIA_TYPE& type) {
    if (!(type.majortype == MEDIATYPE_Audio)) return 100;
    // Subtype 0x000000FF (AAC) comes in many small frames.
    return type.subtype.Data1 == 0xFF ? 100 : 200;
}
