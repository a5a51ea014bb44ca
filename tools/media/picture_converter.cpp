/*
 * Brings decoded frames to I420 at the fixed output size, either by a plain plane copy or through
 * a swscale context. Write chooses the path anew for each picture. The context is built when first
 * needed, kept in scaler_ between calls and freed with the object.
 */
#include "tools/media/picture_converter.h"

#include "tools/media/decoded_types.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

PictureConverter::PictureConverter(LONG width, LONG height) : width_(width), height_(height) {}

PictureConverter::~PictureConverter() {
    sws_freeContext(scaler_);
}

LONG PictureConverter::Size() const {
    return I420Size(width_, height_);
}

bool PictureConverter::Write(const AVFrame& picture, BYTE* out) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    // Full-range 4:2:0 is copied as it is, as I420 carries no range.
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (planar420 && picture.width == width_ && picture.height == height_) {
        return av_image_copy_to_buffer(out, Size(), picture.data, picture.linesize,
                                       AV_PIX_FMT_YUV420P, width_, height_, 1) >= 0;
    }
    // Returns the same context while the source size and format stay as they were, and frees and
    // replaces it when they change. Null is accepted, as on the first call.
    scaler_ = sws_getCachedContext(scaler_, picture.width, picture.height, format, width_, height_,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (av_image_fill_arrays(planes, strides, out, AV_PIX_FMT_YUV420P, width_, height_, 1) < 0)
        return false;
    return sws_scale(scaler_, picture.data, picture.linesize, 0, picture.height, planes, strides) ==
           height_;
}
