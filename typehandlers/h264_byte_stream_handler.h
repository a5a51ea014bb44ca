// H.264 in Annex B start-code form: every NAL unit is stored behind a 4-byte big-endian
// length, and avcC is built from the first SPS and PPS the stream carried.
#pragma once

#include "typehandlers/h264_handler.h"
#include "typehandlers/parameter_set_store.h"
#include "typehandlers/picture_fields.h"

namespace Muxer {

class H264ByteStreamHandler : public H264Handler {
  public:
    explicit H264ByteStreamHandler(const AM_MEDIA_TYPE& type);

    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD Width() override { return picture_.width; }
    DWORD Height() override { return picture_.height; }
    LONGLONG DefaultDuration() override { return FrameDuration(picture_.avgTimePerFrame); }
    // Converts start codes to length prefixes; *stored counts the prefixed units written.
    HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) override;
    size_t LearnedBytes() override { return parameterSets_.KeptBytes(); }

    const ParameterSetStore& ParameterSetsSeen() const { return parameterSets_; }

  private:
    Mp4::BoxPayload Configuration() const;

    PictureFields picture_;
    ParameterSetStore parameterSets_;
};

}  // namespace Muxer
