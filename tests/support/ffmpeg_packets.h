// Reads a media file packet by packet with libavformat, for interop tests that record real
// encoder output through the writer core and compare what FFmpeg reads back. Header-only:
// it is compiled in the test programs, which get FFmpeg's headers and libraries and
// TALVERN_HAVE_FFMPEG when the build found them.
#pragma once

#ifdef TALVERN_HAVE_FFMPEG

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/wintypes.h"

struct MediaPacket {
    std::vector<BYTE> data;
    bool timed = false;        // the packet had a presentation time
    REFERENCE_TIME start = 0;  // 100 ns
    REFERENCE_TIME stop = 0;   // start + duration
    bool key = false;
};

struct MediaStream {
    int index = 0;
    bool video = false;
    bool audio = false;
    std::string codec;  // FFmpeg's codec name, as ffprobe reports it
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;  // of raw sound
    int blockAlign = 0;
    REFERENCE_TIME frameDuration = 0;  // from the stream's average frame rate; 0 when unknown
    std::vector<BYTE> extradata;       // decoder configuration (avcC, AudioSpecificConfig...)
    std::vector<MediaPacket> packets;  // in file order
};

// Every stream of the file with all its packets; false with a message when it cannot be read.
inline bool ReadMediaPackets(const std::string& path, std::vector<MediaStream>* streams,
                             std::string* error) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        *error = "cannot open " + path;
        return false;
    }
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        *error = "no stream info in " + path;
        return false;
    }
    const AVRational hundredNanoseconds = {1, 10000000};
    streams->clear();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        const AVCodecParameters* p = s->codecpar;
        MediaStream out;
        out.index = static_cast<int>(i);
        out.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
        out.audio = p->codec_type == AVMEDIA_TYPE_AUDIO;
        out.codec = avcodec_get_name(p->codec_id);
        out.width = p->width;
        out.height = p->height;
        out.sampleRate = p->sample_rate;
        out.channels = p->ch_layout.nb_channels;
        out.bitsPerSample = p->bits_per_coded_sample;
        out.blockAlign = p->block_align;
        if (s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0) {
            out.frameDuration = av_rescale_q(1, av_inv_q(s->avg_frame_rate), hundredNanoseconds);
        }
        if (p->extradata_size > 0)
            out.extradata.assign(p->extradata, p->extradata + p->extradata_size);
        streams->push_back(std::move(out));
    }
    // Times count from the file's start, which keeps the streams' offsets to each other.
    const REFERENCE_TIME fileStart =
        context->start_time != AV_NOPTS_VALUE
            ? av_rescale_q(context->start_time, AV_TIME_BASE_Q, hundredNanoseconds)
            : 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        const AVStream* s = context->streams[packet->stream_index];
        MediaPacket out;
        out.data.assign(packet->data, packet->data + packet->size);
        out.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (packet->pts != AV_NOPTS_VALUE) {
            out.timed = true;
            out.start = av_rescale_q(packet->pts, s->time_base, hundredNanoseconds) - fileStart;
            out.stop = out.start + av_rescale_q(packet->duration, s->time_base, hundredNanoseconds);
        }
        (*streams)[packet->stream_index].packets.push_back(std::move(out));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return true;
}

#endif  // TALVERN_HAVE_FFMPEG
