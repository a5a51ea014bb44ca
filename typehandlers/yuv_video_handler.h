// Uncompressed YUV frames, stored as delivered under an entry named by the subtype's FOURCC.
#pragma once

#include "typehandlers/type_handler.h"

namespace Muxer {

class YUVVideoHandler : public TypeHandler {
  public:
    explicit YUVVideoHandler(const AM_MEDIA_TYPE& type) : TypeHandler(type) {}

    DWORD HandlerType() override;
    bool IsVideo() override { return true; }
    bool IsAudio() override { return false; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 30; }
    DWORD Timescale() override { return 90000; }
    DWORD Width() override { return static_cast<DWORD>(Bitmap().width); }
    DWORD Height() override { return Magnitude(Bitmap().height); }

  private:
    BitmapFields Bitmap() const;
};

}  // namespace Muxer
