#include "tools/media/avformat_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "mp4base/reference_time.h"
#include "tools/media/capture_media_type.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

constexpr AVRational kReferenceTimeBase = {1, Mp4::kUnitsPerSecond};

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// What each usable stream has delivered so far, to time packets that carry no times.
struct StreamClock {
    REFERENCE_TIME next = 0;       // start of the next packet when it has no time
    REFERENCE_TIME frameTime = 0;  // video: one frame
    LONG blockAlign = 0;           // PCM: bytes per frame
    DWORD rate = 0;                // PCM: frames per second
    int64_t packets = 0;           // every packet the demuxer returned, whole or cut
};

// Why a stream that is neither audio nor video is left out.
std::string NotRecorded(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_SUBTITLE:
            return "subtitles are not recorded";
        case AVMEDIA_TYPE_ATTACHMENT:
            return "attachments (fonts, covers) are not recorded";
        default:
            return "data streams are not recorded";
    }
}

// Whether the container's header already tells everything a recording takes from its
// streams. An MP4 or MOV file describes each track completely in its sample description
// (sizes, rates, channels, configuration record) and its timing table (the frame rate),
// so probing would only decode a first picture to learn its pixel layout, which no
// compressed stream needs: a 1080p H.264 picture costs more than the rest of a short
// recording's start. Raw pictures need that layout, so they are probed as every other
// container is, and so is any stream the header leaves incomplete.
bool HeaderDescribesEveryStream(const AVFormatContext& format) {
    if ((format.ctx_flags & AVFMTCTX_NOHEADER) != 0 || format.nb_streams == 0) return false;
    if (std::string_view(format.iformat->name).substr(0, 7) != "mov,mp4") return false;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const AVCodecParameters& codec = *stream.codecpar;
        if (codec.codec_id == AV_CODEC_ID_NONE) return false;
        // A compressed stream without its configuration record in the header (H.264 with
        // parameter sets in band only) gets one from the probe's first packets.
        const bool pcm =
            codec.codec_id >= AV_CODEC_ID_PCM_S16LE && codec.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
        if ((codec.codec_type == AVMEDIA_TYPE_VIDEO || codec.codec_type == AVMEDIA_TYPE_AUDIO) &&
            !pcm && codec.extradata_size <= 0)
            return false;
        if (codec.codec_type == AVMEDIA_TYPE_VIDEO &&
            (codec.width <= 0 || codec.height <= 0 || codec.codec_id == AV_CODEC_ID_RAWVIDEO ||
             stream.avg_frame_rate.num <= 0 || stream.avg_frame_rate.den <= 0))
            return false;
        if (codec.codec_type == AVMEDIA_TYPE_AUDIO &&
            (codec.sample_rate <= 0 || codec.ch_layout.nb_channels <= 0))
            return false;
    }
    return true;
}

}  // namespace

struct AvFormatInput::State {
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    std::vector<StreamClock> clocks;
};

AvFormatInput::AvFormatInput() = default;

AvFormatInput::~AvFormatInput() {
    if (state_ != nullptr) {
        av_packet_free(&state_->packet);
        avformat_close_input(&state_->format);
    }
    if (stdinFlags_ >= 0) fcntl(0, F_SETFL, stdinFlags_);
}

bool AvFormatInput::Open(const std::string& path, std::string* error) {
    state_ = std::make_unique<State>();
    const bool live = path == "-";
    const std::string url = live ? "pipe:0" : path;
    av_log_set_level(AV_LOG_ERROR);  // the tool reports problems itself
    state_->format = avformat_alloc_context();
    // Lets Interrupt end a read that waits on a pipe.
    state_->format->interrupt_callback.callback = [](void* self) -> int {
        return static_cast<AvFormatInput*>(self)->Interrupted() ? 1 : 0;
    };
    state_->format->interrupt_callback.opaque = this;
    // libavformat asks the callback only between reads, and a blocking read of an idle
    // pipe never returns: without O_NONBLOCK, Ctrl-C could not end a quiet live input.
    // The descriptor's flags are shared with whoever handed it over, so they go back.
    if (live) {
        stdinFlags_ = fcntl(0, F_GETFL);
        if (stdinFlags_ >= 0) fcntl(0, F_SETFL, stdinFlags_ | O_NONBLOCK);
    }
    int rc = avformat_open_input(&state_->format, url.c_str(), nullptr, nullptr);
    if (rc < 0) {
        *error = "cannot open " + path + ": " + AvError(rc);
        return false;
    }
    if (HeaderDescribesEveryStream(*state_->format)) {
        // Such a header also gives every packet's bounds, times and key flag: a parser would
        // only copy each packet once more to find what is known.
        state_->format->flags |= AVFMT_FLAG_NOPARSE;
        rc = 0;
    } else {
        rc = avformat_find_stream_info(state_->format, nullptr);
    }
    if (rc < 0) {
        *error = "cannot read the streams of " + path + ": " + AvError(rc);
        return false;
    }
    state_->packet = av_packet_alloc();
    state_->clocks.resize(state_->format->nb_streams);
    const std::string shown = live ? std::string("standard input") : path;
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        AVStream* s = state_->format->streams[i];
        const AVCodecParameters& codec = *s->codecpar;
        InputStream stream;
        stream.index = static_cast<int>(i);
        stream.name =
            shown + " #" + std::to_string(i) + " (" + avcodec_get_name(codec.codec_id) + ")";
        stream.kind = codec.codec_type == AVMEDIA_TYPE_VIDEO   ? 'v'
                      : codec.codec_type == AVMEDIA_TYPE_AUDIO ? 'a'
                                                               : 0;
        if (stream.kind == 0) {
            stream.why = NotRecorded(codec.codec_type);
            streams_.push_back(std::move(stream));
            continue;
        }
        AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
        const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        stream.usable = MakeCaptureType(codec, fps, &stream.capture, &stream.why);
        if (const AVDictionaryEntry* language = av_dict_get(s->metadata, "language", nullptr, 0))
            stream.capture.language = language->value;
        StreamClock& clock = state_->clocks[i];
        clock.frameTime =
            fps > 0 ? static_cast<REFERENCE_TIME>(Mp4::kUnitsPerSecond / fps) : 400000;
        if (codec.codec_type == AVMEDIA_TYPE_AUDIO && stream.usable &&
            stream.capture.type.IsFixedSize()) {
            clock.blockAlign = static_cast<LONG>(stream.capture.type.GetSampleSize());
            clock.rate = static_cast<DWORD>(codec.sample_rate);
        }
        streams_.push_back(std::move(stream));
    }
    return true;
}

void AvFormatInput::EndedEarly(std::string* error) const {
    for (const InputStream& stream : streams_) {
        if (!stream.usable) continue;
        // Demuxers that index a file up front (MP4) know every packet it holds; the others
        // add entries only for packets they have read.
        const int64_t indexed =
            avformat_index_get_entries_count(state_->format->streams[stream.index]);
        const int64_t read = state_->clocks[stream.index].packets;
        if (read < indexed) {
            *error = "the input ends early: " + stream.name + " has " + std::to_string(read) +
                     " of its " + std::to_string(indexed) + " packets";
            return;
        }
    }
    if (shortRead_) {
        *error = "the input is cut short or damaged: " + std::to_string(cutPackets_) +
                 " packet(s) of it were incomplete and are left out";
    }
}

bool AvFormatInput::Read(InputPacket* out, std::string* error) {
    for (;;) {
        av_packet_unref(state_->packet);
        int rc = av_read_frame(state_->format, state_->packet);
        if (rc < 0 && Interrupted()) return false;
        if (rc == AVERROR_EOF) {
            EndedEarly(error);
            return false;
        }
        if (rc < 0) {
            *error = "read error: " + AvError(rc);
            return false;
        }
        const AVPacket& p = *state_->packet;
        bool wanted = false;
        for (const InputStream& s : streams_)
            wanted = wanted || (s.index == p.stream_index && s.usable);
        if (!wanted) continue;
        ++state_->clocks[p.stream_index].packets;
        // A read the interrupt ended, and a parser flushed by it, hand back whatever they
        // had; libavformat flags a packet that a short read cut. Neither is a whole sample.
        if (Interrupted() || (p.flags & AV_PKT_FLAG_CORRUPT) != 0) {
            ++cutPackets_;
            shortRead_ = shortRead_ || !Interrupted();
            continue;
        }
        if (p.size <= 0) continue;

        AVStream* s = state_->format->streams[p.stream_index];
        StreamClock& clock = state_->clocks[p.stream_index];
        out->stream = p.stream_index;
        out->data.assign(p.data, p.data + p.size);
        for (const InputStream& st : streams_)
            if (st.index == p.stream_index && st.capture.pcm.Needed())
                ToWaveSamples(st.capture.pcm, &out->data);
        out->sync =
            (p.flags & AV_PKT_FLAG_KEY) != 0 || s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        REFERENCE_TIME duration = 0;
        if (clock.blockAlign > 0 && clock.rate > 0) {
            duration = static_cast<REFERENCE_TIME>(p.size / clock.blockAlign) *
                       Mp4::kUnitsPerSecond / clock.rate;
        } else if (p.duration > 0) {
            duration = av_rescale_q(p.duration, s->time_base, kReferenceTimeBase);
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            duration = clock.frameTime;
        }
        const int64_t pts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        out->start = pts != AV_NOPTS_VALUE ? av_rescale_q(pts, s->time_base, kReferenceTimeBase)
                                           : clock.next;
        if (duration <= 0) duration = 1;
        out->stop = out->start + duration;
        clock.next = out->stop;
        return true;
    }
}
