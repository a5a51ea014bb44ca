/*
 * Lays scaled-down pictures out in a grid on one RGB image and writes it as a PNG. The constructor
 * allocates the whole sheet in rgb_, Place draws into single cells in any order, and SavePng
 * encodes whatever is there, so cells not filled stay in the background grey. All three work out
 * positions from the same cell-plus-gap formula and must agree on it.
 */
#include "tools/media/contact_sheet.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

// Pixels between cells and around the edge: 4 columns of 160 make a sheet 4 * 164 + 4 = 660 wide.
constexpr int kGap = 4;

}  // namespace

ContactSheet::ContactSheet(int columns, int rows, int thumbWidth, int thumbHeight)
    : columns_(columns),
      rows_(rows),
      thumbWidth_(thumbWidth),
      thumbHeight_(thumbHeight),
      rgb_(static_cast<size_t>((columns * (thumbWidth + kGap) + kGap) *
                               (rows * (thumbHeight + kGap) + kGap)) *
               3,
           0x20) {}

bool ContactSheet::Place(int index, const AVFrame& picture) {
    if (index < 0 || index >= columns_ * rows_) return false;
    // The picture is stretched to fill the cell; its aspect ratio is not kept.
    SwsContext* scale = sws_getContext(
        picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), thumbWidth_,
        thumbHeight_, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scale == nullptr) return false;
    const int sheetWidth = columns_ * (thumbWidth_ + kGap) + kGap;
    const int x = kGap + (index % columns_) * (thumbWidth_ + kGap);
    const int y = kGap + (index / columns_) * (thumbHeight_ + kGap);
    // On a 660-wide sheet of 160x90 cells in 4 columns, index 5 lands at x 168, y 98, which is
    // byte 194544.
    uint8_t* target[1] = {rgb_.data() + (static_cast<size_t>(y) * sheetWidth + x) * 3};
    const int stride[1] = {sheetWidth * 3};
    sws_scale(scale, picture.data, picture.linesize, 0, picture.height, target, stride);
    sws_freeContext(scale);
    return true;
}

bool ContactSheet::SavePng(const std::string& path, std::string* error) const {
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (png == nullptr) {
        *error = "no PNG encoder";
        return false;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(
        avcodec_alloc_context3(png), [](AVCodecContext* c) { avcodec_free_context(&c); });
    codec->width = columns_ * (thumbWidth_ + kGap) + kGap;
    codec->height = rows_ * (thumbHeight_ + kGap) + kGap;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    codec->time_base = {1, 1};
    if (avcodec_open2(codec.get(), png, nullptr) < 0) {
        *error = "the PNG encoder did not start";
        return false;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = codec->width;
    frame->height = codec->height;
    // The frame only borrows the pixels: it has no buffer reference, so av_frame_free leaves rgb_
    // alone.
    frame->data[0] = const_cast<uint8_t*>(rgb_.data());
    frame->linesize[0] = codec->width * 3;
    AVPacket* packet = av_packet_alloc();
    // PNG turns one frame into one packet, so the encoder needs no draining. The file is opened
    // after this succeeds, so a failed encode leaves an existing file untouched.
    bool ok = avcodec_send_frame(codec.get(), frame) == 0 &&
              avcodec_receive_packet(codec.get(), packet) == 0;
    if (ok) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ok = file != nullptr && std::fwrite(packet->data, 1, static_cast<size_t>(packet->size),
                                            file) == static_cast<size_t>(packet->size);
        // fclose comes before ok in the expression so that it runs even after a short write, and
        // its result counts because buffered bytes may fail only then.
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    if (!ok) *error = "cannot write " + path;
    return ok;
}
