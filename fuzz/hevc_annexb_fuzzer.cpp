// Bytes → one Annex B sample stored by the writer's HevcByteStreamHandler → the hvc1 entry
// built from the parameter sets it saw, which the reader must accept back with the
// record's units where its media type says they are.
#include "annexb_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Demux::TrackFormat format;
    StoreAndParseAnnexB(kHevcSubtype, data, size, &format);
    CMediaType type;
    if (!format.GetMediaType(&type, 0) || !format.GetMediaType(&type, 1)) __builtin_trap();
    return 0;
}
