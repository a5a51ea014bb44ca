// MPEG-4 Part 2 video of the DivX/Xvid kind: an "mp4v" entry whose esds carries the
// video object layer header, from the format block or else from the stream itself.
#pragma once

#include <vector>

#include "typehandlers/type_handler.h"

namespace Muxer {

class DivxHandler : public TypeHandler {
  public:
    explicit DivxHandler(const AM_MEDIA_TYPE& type);

    DWORD HandlerType() override;
    bool IsVideo() override { return true; }
    bool IsAudio() override { return false; }
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 30; }
    DWORD Timescale() override { return 90000; }
    DWORD Width() override;
    DWORD Height() override;
    HRESULT WriteData(Mp4::Atom* mdat, const BYTE* data, LONG count, LONG* stored) override;
    size_t LearnedBytes() override { return configuration_.size(); }

    const std::vector<BYTE>& DecoderConfiguration() const { return configuration_; }

  private:
    void CaptureConfiguration(const BYTE* data, LONG count);

    std::vector<BYTE> configuration_;
};

}  // namespace Muxer
