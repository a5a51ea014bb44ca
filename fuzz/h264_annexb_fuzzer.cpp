// Bytes → one Annex B sample stored by the writer's H264ByteStreamHandler → the avc1 entry
// built from the parameter sets it saw, which the reader must accept back.
#include "annexb_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Demux::TrackFormat format;
    StoreAndParseAnnexB(MEDIASUBTYPE_H264, data, size, &format);
    return 0;
}
