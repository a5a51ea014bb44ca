/*
 * Keeps the last picture decoded in a run and scales it into a cell of a contact sheet. Frames
 * reach Keep from the decoder through keep_. A cell takes StartCell, Decode for its samples, Flush
 * and then PlaceCell, as Flush can still replace the kept picture.
 */
#include "tools/media/video_thumbnails.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kThumbWidth = 240;

}  // namespace

// keep_ captures this, so the object must stay at one address.
VideoThumbnails::VideoThumbnails(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      keep_([this](const AVFrame& picture, const SampleDecoder::Times&) {
          Keep(picture);
          return S_OK;
      }),
      last_(av_frame_alloc()) {}

VideoThumbnails::~VideoThumbnails() {
    av_frame_free(&last_);
}

bool VideoThumbnails::Open(const CMediaType& type, std::string* error) {
    return decoder_.Open(type, error);
}

void VideoThumbnails::StartCell() {
    av_frame_unref(last_);
}

void VideoThumbnails::Decode(const BYTE* data, LONG size) {
    // The times do not matter here: each cell keeps the last picture of its run.
    decoder_.Decode(data, size, SampleDecoder::Times{}, keep_);
}

void VideoThumbnails::Flush() {
    decoder_.Drain(keep_);
}

void VideoThumbnails::Keep(const AVFrame& picture) {
    av_frame_unref(last_);
    // A reference-counted picture is shared by taking a reference, with no pixels copied.
    if (picture.buf[0] != nullptr) {
        av_frame_ref(last_, &picture);
        return;
    }
    // A raw frame over the sample's bytes, which go back to the allocator: copy it.
    last_->format = picture.format;
    last_->width = picture.width;
    last_->height = picture.height;
    if (av_frame_get_buffer(last_, 0) != 0 || av_frame_copy(last_, &picture) < 0) {
        av_frame_unref(last_);
    }
}

bool VideoThumbnails::PlaceCell(int index) {
    // Unreferencing resets the width to 0, so this catches a cell without a picture.
    if (last_->width <= 0) return false;
    if (sheet_ == nullptr) {
        // The first picture placed sets the cell height for the whole sheet: 1920x1080 gives 240 *
        // 1080 / 1920 = 135.
        const int height = std::max(1, kThumbWidth * last_->height / std::max(1, last_->width));
        sheet_ = std::make_unique<ContactSheet>(columns_, rows_, kThumbWidth, height);
    }
    return sheet_->Place(index, *last_);
}

bool VideoThumbnails::SavePng(const std::string& path, std::string* error) const {
    if (sheet_ == nullptr) {
        *error = "no picture could be decoded for thumbnails";
        return false;
    }
    return sheet_->SavePng(path, error);
}
