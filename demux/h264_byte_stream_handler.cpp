/*
 * Takes the NAL length size and the sets from the record before the base class is built; an
 * unusable record gives an empty layout.
 */
#include "demux/h264_byte_stream_handler.h"

#include "demux/avc_config.h"

namespace Demux {

namespace {

NalLayout AvcLayout(const std::vector<BYTE>& record) {
    AvcConfig config;
    if (record.size() <= 4 || !config.Parse(record)) return {};
    return {config.NalLengthSize(), config.Sets()};
}

}  // namespace

H264ByteStreamHandler::H264ByteStreamHandler(const std::vector<BYTE>& record)
    : ByteStreamHandler(record, AvcLayout(record)) {}

}  // namespace Demux
