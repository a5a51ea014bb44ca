/*
 * Decodes samples of one video type and passes the pictures to a sink during the call. Open takes
 * the size from the format block and settles on one of two paths: raw I420 and YUY2 set rawFormat
 * and get no codec, while other types open a libavcodec decoder. Decode and Flush follow that
 * choice. Open must have succeeded before either is called.
 */
#include "tools/media/video_decoder.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

// Owns the FFmpeg objects of one Open. The free calls accept null, so a State that Open left half
// filled is released in the same way.
struct VideoDecoder::State {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Raw video is wrapped in a frame without decoding.
    AVPixelFormat rawFormat = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    // Stops at the first result that is not a frame, be it EAGAIN, the end of the stream or an
    // error. The frame is unreferenced when the sink returns, so a sink that keeps the picture
    // needs its own reference or copy.
    void Drain(const PictureSink& sink) {
        while (avcodec_receive_frame(codec, frame) == 0) {
            sink(*frame);
            av_frame_unref(frame);
        }
    }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Open(const CMediaType& type, std::string* error) {
    // Replacing the State drops the decoder and raw format of an earlier Open.
    state_ = std::make_unique<State>();
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    const BITMAPINFOHEADER* bmi = nullptr;
    const BYTE* extra = nullptr;
    size_t extraSize = 0;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
        extra = type.pbFormat + sizeof(VIDEOINFOHEADER);
        extraSize = type.cbFormat - sizeof(VIDEOINFOHEADER);
    } else if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
               type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    }
    if (bmi == nullptr) {
        *error = "the video format block is missing";
        return false;
    }
    state_->width = bmi->biWidth;
    state_->height = std::abs(bmi->biHeight);
    if (type.subtype == MEDIASUBTYPE_I420) {
        state_->rawFormat = AV_PIX_FMT_YUV420P;
        return true;
    }
    if (type.subtype == MEDIASUBTYPE_YUY2) {
        state_->rawFormat = AV_PIX_FMT_YUYV422;
        return true;
    }
    AVCodecID id = AV_CODEC_ID_NONE;
    if (type.subtype == MEDIASUBTYPE_H264) id = AV_CODEC_ID_H264;
    // HEVC in an MPEG2Video block leaves id at NONE and is refused below.
    if (type.subtype == kHevcSubtype && type.formattype != FORMAT_MPEG2Video) id = AV_CODEC_ID_HEVC;
    if (type.subtype == MEDIASUBTYPE_MP4V || type.subtype == MEDIASUBTYPE_DIVX ||
        type.subtype == MEDIASUBTYPE_XVID) {
        id = AV_CODEC_ID_MPEG4;
    }
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (codec == nullptr) {
        *error = "no decoder for this video format";
        return false;
    }
    state_->codec = avcodec_alloc_context3(codec);
    // The setup bytes must be in place before avcodec_open2, which reads them; the context then
    // owns and frees them.
    if (id == AV_CODEC_ID_MPEG4 && extraSize > 0) {
        state_->codec->extradata =
            static_cast<uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(state_->codec->extradata, extra, extraSize);
        state_->codec->extradata_size = static_cast<int>(extraSize);
    }
    if (avcodec_open2(state_->codec, codec, nullptr) < 0) {
        *error = "the video decoder did not start";
        return false;
    }
    return true;
}

void VideoDecoder::Decode(const BYTE* data, LONG size, const PictureSink& sink) {
    if (state_->rawFormat != AV_PIX_FMT_NONE) {
        AVFrame* f = state_->frame;
        f->format = state_->rawFormat;
        f->width = state_->width;
        f->height = state_->height;
        // The planes point straight into the sample's bytes and no buffer reference is set, so the
        // picture is valid just while the sink runs. The call returns the bytes a picture needs:
        // I420 at 320x240 takes 115200, and a shorter sample is skipped.
        if (av_image_fill_arrays(f->data, f->linesize, data, state_->rawFormat, f->width, f->height,
                                 1) <= size) {
            sink(*f);
        }
        return;
    }
    if (av_new_packet(state_->packet, size) < 0) return;
    std::memcpy(state_->packet->data, data, static_cast<size_t>(size));
    // Emptying the output after each accepted packet keeps the next send from being answered with
    // EAGAIN.
    if (avcodec_send_packet(state_->codec, state_->packet) == 0) state_->Drain(sink);
    av_packet_unref(state_->packet);
}

void VideoDecoder::Flush(const PictureSink& sink) {
    // Raw pictures are delivered at once, so none are held.
    if (state_->codec == nullptr) return;
    avcodec_send_packet(state_->codec, nullptr);
    state_->Drain(sink);
    // The null packet ended the stream for the decoder; without this flush it would refuse the
    // next run's packets.
    avcodec_flush_buffers(state_->codec);
}
