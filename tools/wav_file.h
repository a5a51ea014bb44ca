// A RIFF WAVE file whose fmt chunk is the stream's WAVEFORMATEX; sizes are patched at the end.
#pragma once

#include <vector>

#include "tools/sample_file.h"

class WavFile : public SampleFile {
  public:
    WavFile(std::FILE* file, std::string path, const CMediaType& type);

  private:
    bool WriteSample(const BYTE* data, LONG size) override;
    bool Complete() override;

    std::vector<BYTE> format_;
    bool headerWritten_ = false;
    ULONGLONG dataBytes_ = 0;
};
