// YUV frames as a YUV4MPEG2 stream: I420 as 4:2:0 planes, YUY2 unpacked to 4:2:2 planes.
#pragma once

#include <vector>

#include "tools/sample_file.h"

class Y4mFile : public SampleFile {
  public:
    Y4mFile(std::FILE* file, std::string path, const CMediaType& type);

  private:
    bool WriteSample(const BYTE* data, LONG size) override;

    LONG width_ = 0;
    LONG height_ = 0;
    bool packed422_ = false;
    std::string header_;
    bool headerWritten_ = false;
    std::vector<BYTE> planes_;
};
