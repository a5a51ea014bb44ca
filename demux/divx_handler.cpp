/*
 * Finds the header once, at construction, and lets StartStream arm a flag that the next FillSample
 * clears, so later samples go straight to the base class.
 */
#include "demux/divx_handler.h"

#include <cstring>

namespace Demux {

DivxHandler::DivxHandler(const std::vector<BYTE>& config) {
    for (size_t p = 0; p + 4 <= config.size(); ++p) {
        if (config[p] == 0 && config[p + 1] == 0 && config[p + 2] == 1 &&
            (config[p + 3] & 0xF0) == 0x20) {
            header_.assign(config.begin() + static_cast<ptrdiff_t>(p), config.end());
            return;
        }
    }
}

LONG DivxHandler::BufferSizeFor(LONG largestSize) {
    // Added in 64 bits and clamped: 0x7FFFFFF0 plus a 32-byte header would overflow a LONG.
    LONGLONG size = LONGLONG{largestSize} + static_cast<LONGLONG>(header_.size());
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(size);
}

LONG DivxHandler::FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                             LONG size) {
    if (!sendHeader_) return NoChangeHandler::FillSample(sample, reader, position, size);
    sendHeader_ = false;
    LONG headerLength = static_cast<LONG>(header_.size());
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || buffer == nullptr ||
        sample->GetSize() - headerLength < size)
        return 0;
    if (headerLength > 0) std::memcpy(buffer, header_.data(), header_.size());
    // The sample is read in behind the header; a result of 0 is passed on, so a header does not
    // count as a sample by itself.
    return ReadStored(sample, reader, position, size, headerLength) == 0 ? 0 : size + headerLength;
}

}  // namespace Demux
