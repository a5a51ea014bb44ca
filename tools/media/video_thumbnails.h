// The contact sheet of `play --thumbnails`: pictures decoded with libavcodec, scaled into
// the cells of a sheet.
#pragma once

#include <memory>

#include "tools/media/contact_sheet.h"
#include "tools/media/sample_decoder.h"
#include "tools/media/thumbnail_maker.h"

class VideoThumbnails : public ThumbnailMaker {
  public:
    VideoThumbnails(int columns, int rows);
    ~VideoThumbnails() override;
    VideoThumbnails(const VideoThumbnails&) = delete;
    VideoThumbnails& operator=(const VideoThumbnails&) = delete;
    // False with a reason when the type cannot be decoded.
    bool Open(const CMediaType& type, std::string* error);

    void StartCell() override;
    void Decode(const BYTE* data, LONG size) override;
    void Flush() override;
    bool PlaceCell(int index) override;
    bool SavePng(const std::string& path, std::string* error) const override;

  private:
    void Keep(const AVFrame& picture);

    int columns_;
    int rows_;
    SampleDecoder decoder_;
    SampleDecoder::FrameSink keep_;
    AVFrame* last_;
    std::unique_ptr<ContactSheet> sheet_;  // sized from the first picture placed
};
