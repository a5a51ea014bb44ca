// AAC frames with an ADTS header each (ISO/IEC 13818-7 6.2, ISO/IEC 14496-3 1.A.2),
// built from the AudioSpecificConfig that follows the WAVEFORMATEX.
#pragma once

#include "tools/sample_file.h"

class AdtsFile : public SampleFile {
  public:
    AdtsFile(std::FILE* file, std::string path, const CMediaType& type);

  private:
    bool WriteSample(const BYTE* data, LONG size) override;

    int profile_ = 1;         // audio object type - 1 (AAC LC)
    int frequencyIndex_ = 4;  // 44100 Hz
    int channels_ = 2;
};
