// HEVC in Annex B start-code form: every NAL unit is stored behind a 4-byte big-endian
// length, parameter sets included, so that a change of them mid-stream stays in band;
// hvcC is built from the first VPS, SPS and PPS the stream carried.
#pragma once

#include "typehandlers/hevc_handler.h"
#include "typehandlers/parameter_set_store.h"

namespace Muxer {

class HevcByteStreamHandler : public HevcHandler {
  public:
    explicit HevcByteStreamHandler(const AM_MEDIA_TYPE& type) : HevcHandler(type) {}

    // Converts start codes to length prefixes; *stored counts the prefixed units written.
    HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) override;
    size_t LearnedBytes() override { return parameterSets_.KeptBytes(); }

  protected:
    Mp4::BoxPayload Configuration() const override;

  private:
    ParameterSetStore parameterSets_;
};

}  // namespace Muxer
