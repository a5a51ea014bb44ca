// Writes decoded pictures as tightly packed I420 of one fixed size. Pictures already in
// 4:2:0 at that size are copied plane by plane; any other format or size (a stream that
// changes its resolution mid-way) is converted and scaled to it, so that every delivered
// picture fits the connected type and its buffers.
#pragma once

#include "platform/wintypes.h"

extern "C" {
struct AVFrame;
struct SwsContext;
}

class PictureConverter {
  public:
    PictureConverter(LONG width, LONG height);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    LONG Size() const;
    // Writes the picture into `out` (Size() bytes); false when it cannot be converted.
    bool Write(const AVFrame& picture, BYTE* out);

  private:
    LONG width_;
    LONG height_;
    SwsContext* scaler_ = nullptr;
};
