#include "demux/big_endian_audio_handler.h"

#include <utility>

namespace Demux {

LONG BigEndianAudioHandler::FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                       LONG size) {
    // A trailing odd byte is half a sample word; it is dropped.
    LONG even = size & ~1;
    if (ReadStored(sample, reader, position, even, 0) == 0) return 0;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer))) return 0;
    for (LONG i = 0; i < even; i += 2) std::swap(buffer[i], buffer[i + 1]);
    return even;
}

}  // namespace Demux
