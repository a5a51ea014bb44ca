/*
 * Turns a stored sample into start-code form and sizes the buffers for it. StartStream arms a
 * flag, and the next FillSample spends it by writing the parameter sets first. Each NAL unit is
 * then read straight into the sample's buffer. A result of 0 makes the delivery loop drop the
 * sample.
 */
#include "demux/byte_stream_handler.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Demux {

namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

}  // namespace

ByteStreamHandler::ByteStreamHandler(const std::vector<BYTE>& record, NalLayout layout)
    : record_(record), layout_(std::move(layout)) {}

// The worst case is a sample made only of empty units: with 2-byte lengths, 100 bytes could hold
// 50 of them, each growing by 2, so 200 bytes are counted before the sets.
LONG ByteStreamHandler::BufferSizeFor(LONG largestSize) {
    LONGLONG size = largestSize;
    // Each NAL unit takes at least its length field, which grows to a 4-byte start code.
    if (layout_.lengthSize > 0 && layout_.lengthSize < 4)
        size += (size + layout_.lengthSize - 1) / layout_.lengthSize * (4 - layout_.lengthSize);
    // The parameter sets, each behind a start code instead of a 2-byte length.
    LONGLONG sets = 0;
    for (const ParameterSet& set : layout_.sets) sets += static_cast<LONGLONG>(set.length) + 4;
    size += std::max(static_cast<LONGLONG>(record_.size()), sets);
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(size);
}

LONG ByteStreamHandler::FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                   LONG size) {
    if (layout_.lengthSize <= 0 || layout_.lengthSize > 4) return 0;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) return 0;
    LONGLONG room = sample->GetSize();
    LONGLONG written = 0;
    auto put = [&](const BYTE* bytes, LONGLONG count) {
        std::memcpy(buffer + written, bytes, static_cast<size_t>(count));
        written += count;
    };
    if (sendParameterSets_) {
        sendParameterSets_ = false;
        for (const ParameterSet& set : layout_.sets) {
            LONGLONG length = static_cast<LONGLONG>(set.length);
            if (length + 4 > room - written) return 0;
            put(kStartCode, 4);
            put(record_.data() + set.position, length);
        }
    }
    LONGLONG remaining = size;
    // A tail no longer than one length field carries no data and is ignored.
    while (remaining > layout_.lengthSize) {
        BYTE field[4];
        if (reader.ReadAt(position, layout_.lengthSize, field) != S_OK) return 0;
        LONGLONG length = 0;
        for (LONG i = 0; i < layout_.lengthSize; ++i) length = (length << 8) | field[i];
        position += layout_.lengthSize;
        remaining -= layout_.lengthSize;
        // Compared in 64 bits before the unit is written: a 4-byte length of 0xFFFFFFFF stays
        // positive and is refused, and the cast to LONG below cannot truncate.
        if (length > remaining || length + 4 > room - written) return 0;
        put(kStartCode, 4);
        if (length > 0 &&
            reader.ReadAt(position, static_cast<LONG>(length), buffer + written) != S_OK)
            return 0;
        // ReadAt wrote into the buffer without `put`, so the count moves on here.
        written += length;
        position += length;
        remaining -= length;
    }
    return static_cast<LONG>(written);
}

}  // namespace Demux
