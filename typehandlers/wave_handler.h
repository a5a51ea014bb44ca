// PCM, A-law and µ-law audio from a WAVEFORMATEX. PCM of at most two channels and 65535
// samples per second is stored block-indexed under a QuickTime "sowt" entry; everything
// else gets an "lpcm" (version 2), "alaw" or "ulaw" entry whose esds carries the whole
// WAVEFORMATEX.
#pragma once

#include "typehandlers/type_handler.h"

namespace Muxer {

class WaveHandler : public TypeHandler {
  public:
    explicit WaveHandler(const AM_MEDIA_TYPE& type) : TypeHandler(type) {}

    DWORD HandlerType() override;
    bool IsVideo() override { return false; }
    bool IsAudio() override { return true; }
    bool IsBlockIndexed() override;
    void WriteSampleEntry(Mp4::Atom* stsd, DWORD trackNumber, DWORD dataReferenceIndex,
                          DWORD timescale) override;
    DWORD NominalRate() override { return 50; }
    DWORD Timescale() override;
    DWORD Width() override { return 0; }
    DWORD Height() override { return 0; }
    DWORD BlockBytes() override;
    bool CanTrimStart() override;
    // 8-bit WAVE PCM is unsigned: silence is its mid-point.
    BYTE SilenceByte() override;
    // Drops whole audio frames from the head; never touches bytes outside the sample.
    bool TrimStart(IMediaSample* sample, REFERENCE_TIME start) override;

  private:
    WAVEFORMATEX Wave() const { return ReadWaveFormat(Format()); }
    void WriteSoundDescription(Mp4::Atom& stsd, DWORD dataReferenceIndex);
    Mp4::AtomPtr WriteLinearPcmDescription(Mp4::Atom& stsd, DWORD dataReferenceIndex);
};

}  // namespace Muxer
