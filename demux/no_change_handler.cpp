/*
 * Copies a stored sample straight from the reader into the media sample's buffer, reporting any
 * failure as 0 bytes.
 */
#include "demux/no_change_handler.h"

namespace Demux {

LONG NoChangeHandler::ReadStored(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                 LONG size, LONG skip) {
    BYTE* buffer = nullptr;
    if (size <= 0 || FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) return 0;
    // Subtracting skip from the buffer size avoids an overflowing sum: 1000 bytes with a skip of 4
    // take at most 996.
    if (size > sample->GetSize() - skip) return 0;
    return reader.ReadAt(position, size, buffer + skip) == S_OK ? size : 0;
}

LONG NoChangeHandler::FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                 LONG size) {
    return ReadStored(sample, reader, position, size, 0);
}

}  // namespace Demux
