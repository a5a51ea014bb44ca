// AAC audio: an "mp4a" entry whose esds carries the AudioSpecificConfig; ADTS frames lose
// their header when the stream gave no configuration of its own.
#pragma once

#include <vector>

#include "typehandlers/type_handler.h"

namespace Muxer {

class AACHandler : public TypeHandler {
  public:
    explicit AACHandler(const AM_MEDIA_TYPE& type) : TypeHandler(type) {}

    DWORD HandlerType() override;
    bool IsVideo() override { return false; }
    bool IsAudio() override { return true; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 50; }
    DWORD Timescale() override;
    DWORD Width() override { return 0; }
    DWORD Height() override { return 0; }
    HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) override;

    // ISO/IEC 14496-3 1.6.2.1: the format block's extra bytes, or one built for AAC LC.
    std::vector<BYTE> AudioSpecificConfig() const;
};

}  // namespace Muxer
