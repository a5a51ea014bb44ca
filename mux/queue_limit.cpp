#include "mux/queue_limit.h"

#include "platform/mediaguids.h"

LONG QueueLimitFor(const AM_MEDIA_TYPE& type) {
    if (!(type.majortype == MEDIATYPE_Audio)) return 10;
    // Subtype 0x000000FF (AAC) comes in many small frames.
    return type.subtype.Data1 == 0xFF ? 100 : 20;
}
