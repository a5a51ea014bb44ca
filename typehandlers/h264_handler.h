// H.264 already in length-prefixed form (FORMAT_MPEG2Video with a NAL length size of 1 to
// 4): samples are stored as delivered and avcC is built from the format block's
// parameter sets.
#pragma once

#include "mp4base/box_payload.h"
#include "typehandlers/type_handler.h"

namespace Muxer {

class H264Handler : public TypeHandler {
  public:
    explicit H264Handler(const AM_MEDIA_TYPE& type) : TypeHandler(type) {}

    DWORD HandlerType() override;
    bool IsVideo() override { return true; }
    bool IsAudio() override { return false; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 30; }
    DWORD Timescale() override { return 90000; }
    DWORD Width() override;
    DWORD Height() override;
    LONGLONG DefaultDuration() override;

  protected:
    // The "avc1" entry with its avcC child (ISO/IEC 14496-15 5.3.3).
    static void WriteAvcEntry(Mp4::Atom& stsd, DWORD dataReferenceIndex, DWORD width, DWORD height,
                              const Mp4::BoxPayload& configuration);
    // The nominal frame duration, or the base rule's when the format gives none.
    LONGLONG FrameDuration(REFERENCE_TIME avgTimePerFrame);

  private:
    Mp4::BoxPayload Configuration() const;
};

}  // namespace Muxer
