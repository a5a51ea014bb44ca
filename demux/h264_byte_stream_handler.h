// H.264 from an avcC to an Annex B byte stream.
#pragma once

#include "demux/byte_stream_handler.h"

namespace Demux {

class H264ByteStreamHandler : public ByteStreamHandler {
  public:
    // record is a checked avcC; with 4 bytes or fewer it has no length size and every
    // sample is skipped.
    explicit H264ByteStreamHandler(const std::vector<BYTE>& record);
};

}  // namespace Demux
