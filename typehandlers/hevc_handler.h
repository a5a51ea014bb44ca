// HEVC already in length-prefixed form (FORMAT_MPEG2Video with a NAL length size of 1 to
// 4 in dwFlags): samples are stored as delivered and hvcC is built from the parameter
// sets of the format block's sequence header, each behind a 16-bit big-endian length.
#pragma once

#include "typehandlers/picture_fields.h"
#include "typehandlers/type_handler.h"

namespace Muxer {

class HevcHandler : public TypeHandler {
  public:
    explicit HevcHandler(const AM_MEDIA_TYPE& type)
        : TypeHandler(type), picture_(ReadPictureFields(type)) {}

    DWORD HandlerType() override { return Mp4::BoxType("vide"); }
    bool IsVideo() override { return true; }
    bool IsAudio() override { return false; }
    // The "hvc1" entry with its hvcC child.
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 30; }
    DWORD Timescale() override { return 90000; }
    DWORD Width() override { return picture_.width; }
    DWORD Height() override { return picture_.height; }
    LONGLONG DefaultDuration() override;

  protected:
    virtual Mp4::BoxPayload Configuration() const;

  private:
    PictureFields picture_;
};

}  // namespace Muxer
