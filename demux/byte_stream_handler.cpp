#include "demux/h264_byte_stream_handler.h"

#include <algorithm>
#include <cstring>

namespace Demux {

namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

}  // namespace

H264ByteStreamHandler::H264ByteStreamHandler(const std::vector<BYTE>& record) : record_(record) {
    if (record_.size() > 4 && config_.Parse(record_)) lengthSize_ = config_.NalLengthSize();
}

LONG H264ByteStreamHandler::BufferSizeFor(LONG largestSize) {
    LONGLONG size = largestSize;
    // Each NAL unit takes at least its length field, which grows to a 4-byte start code.
    if (lengthSize_ > 0 && lengthSize_ < 4)
        size += (size + lengthSize_ - 1) / lengthSize_ * (4 - lengthSize_);
    // The parameter sets, each behind a start code instead of a 2-byte length.
    LONGLONG sets = static_cast<LONGLONG>(config_.StoredBytes() + 2 * config_.Sets().size());
    size += std::max(static_cast<LONGLONG>(record_.size()), sets);
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(size);
}

LONG H264ByteStreamHandler::FillSample(IMediaSample* sample, AtomReader& reader, LONGLONG position,
                                       LONG size) {
    if (lengthSize_ <= 0 || lengthSize_ > 4) return 0;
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
        for (const AvcConfig::ParameterSet& set : config_.Sets()) {
            LONGLONG length = static_cast<LONGLONG>(set.length);
            if (length + 4 > room - written) return 0;
            put(kStartCode, 4);
            put(record_.data() + set.position, length);
        }
    }
    LONGLONG remaining = size;
    while (remaining > lengthSize_) {
        BYTE field[4];
        if (reader.ReadAt(position, lengthSize_, field) != S_OK) return 0;
        LONGLONG length = 0;
        for (LONG i = 0; i < lengthSize_; ++i) length = (length << 8) | field[i];
        position += lengthSize_;
        remaining -= lengthSize_;
        if (length > remaining || length + 4 > room - written) return 0;
        put(kStartCode, 4);
        if (length > 0 &&
            reader.ReadAt(position, static_cast<LONG>(length), buffer + written) != S_OK)
            return 0;
        written += length;
        position += length;
        remaining -= length;
    }
    return static_cast<LONG>(written);
}

}  // namespace Demux
