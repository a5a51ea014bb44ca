/*
 * Supplies the answers for a format with no special needs: no extra boxes, no block indexing, no
 * trimming, and sample bytes appended to mdat unchanged.
 */
#include "typehandlers/type_handler.h"

#include "mp4base/reference_time.h"

namespace Muxer {

TypeHandler::TypeHandler(const AM_MEDIA_TYPE& type) : type_(type) {}

void TypeHandler::WriteTrackExtras(Mp4::Atom*) {}
bool TypeHandler::IsBlockIndexed() {
    return false;
}
DWORD TypeHandler::BlockBytes() {
    return 1;
}
bool TypeHandler::CanTrimStart() {
    return false;
}
bool TypeHandler::TrimStart(IMediaSample*, REFERENCE_TIME) {
    return false;
}
BYTE TypeHandler::SilenceByte() {
    return 0;
}

// Integer division truncates, so a rate of 30 gives 333333; NominalRate must not be 0.
LONGLONG TypeHandler::DefaultDuration() {
    return Mp4::kUnitsPerSecond / NominalRate();
}

HRESULT TypeHandler::WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) {
    *stored = count;
    return mdat->Append(data, count);
}

}  // namespace Muxer
