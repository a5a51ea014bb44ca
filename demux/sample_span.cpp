/*
 * Load fills a buffer that only ever grows, and ReadAt copies out of it or passes the request on
 * to the image.
 */
#include "demux/sample_span.h"

#include <cstring>

namespace Demux {

bool SampleSpan::Load(LONGLONG offset, LONG count) {
    // Emptied first, because a failed read may already have overwritten bytes of the old range.
    length_ = 0;
    if (offset < 0 || count <= 0) return false;
    if (bytes_.size() < static_cast<size_t>(count)) bytes_.resize(static_cast<size_t>(count));
    if (image_.ReadAt(offset, count, bytes_.data()) != S_OK) return false;
    start_ = offset;
    length_ = count;
    return true;
}

HRESULT SampleSpan::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    if (!Holds(position, count)) return image_.ReadAt(position, count, destination);
    if (count > 0) std::memcpy(destination, bytes_.data() + (position - start_), count);
    return S_OK;
}

}  // namespace Demux
