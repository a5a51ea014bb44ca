/*
 * Muxes already encoded samples into a container through libavformat. Calls go in order: Open
 * picks the muxer, AddStream runs once per stream, Start opens the target and writes the header,
 * Write takes samples, and Finish adds the trailer and closes. AddStream may replace the whole
 * context with a QuickTime one, so pointers into the context must not be kept across it. Failed
 * turns libavformat's negative results into error text and notes a broken pipe for ReaderGone.
 */
#include "tools/media/avformat_output.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "mp4base/reference_time.h"
#include "tools/media/stream_parameters.h"

namespace {

constexpr AVRational kHundredNs = {1, Mp4::kUnitsPerSecond};
// More pictures than any H.264 or MPEG-4 stream holds back for reordering: decoding times
// start this many frames before the first presentation time, so none lies after its own.
constexpr int kReorderDepth = 16;

std::string AvText(int result) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof(text));
    return text;
}

}  // namespace

AvFormatOutput::~AvFormatOutput() {
    // An output still open here was not closed by Finish; it is closed without a trailer.
    if (context_ != nullptr) {
        if (context_->pb != nullptr) avio_closep(&context_->pb);
        avformat_free_context(context_);
    }
    av_packet_free(&packet_);
}

bool AvFormatOutput::Open(const std::string& path, const std::string& format, bool live,
                          std::string* error) {
    // The "file:" prefix keeps libavformat from taking a colon in the path for a protocol name, as
    // in C:/a.mp4.
    path_ = path == "-" ? "pipe:1" : "file:" + path;
    live_ = live;
    packet_ = av_packet_alloc();
    const int result = avformat_alloc_output_context2(&context_, nullptr, format.c_str(), nullptr);
    if (result < 0 || context_ == nullptr) {
        *error = "no container format " + format;
        return false;
    }
    return true;
}

// Returns true on failure, so callers can write "if (Failed(...)) return false". Zero and positive
// results count as success and leave *error alone.
bool AvFormatOutput::Failed(int result, const char* what, std::string* error) {
    if (result >= 0) return false;
    if (result == AVERROR(EPIPE)) readerGone_ = true;
    *error = std::string(what) + ": " + AvText(result);
    return true;
}

int AvFormatOutput::AddStream(const CMediaType& type, std::string* error) {
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (stream == nullptr) {
        *error = "out of memory";
        return -1;
    }
    Stream state;
    if (!FillStreamParameters(type, stream->codecpar, &state.reordered, error)) return -1;
    const AVCodecID codec = stream->codecpar->codec_id;
    // MP4 as libavformat writes it has no PCM; QuickTime's form of the same boxes has,
    // as the recordings themselves do.
    if (std::strcmp(context_->oformat->name, "mp4") == 0 &&
        avformat_query_codec(context_->oformat, codec, FF_COMPLIANCE_NORMAL) == 0 &&
        avformat_query_codec(av_guess_format("mov", nullptr, nullptr), codec,
                             FF_COMPLIANCE_NORMAL) == 1) {
        if (!Reopen("mov")) {
            *error = "out of memory";
            return -1;
        }
        notice_ = std::string("written in the QuickTime form of MP4: MP4 cannot carry ") +
                  avcodec_get_name(codec);
        // Reopen freed the context that the old pointer belonged to. The copies keep their order,
        // so this stream is the last one.
        stream = context_->streams[context_->nb_streams - 1];
    }
    // Formats without a table of codecs (MPEG-TS) answer "unknown"; they refuse in the
    // header if they must.
    if (avformat_query_codec(context_->oformat, codec, FF_COMPLIANCE_NORMAL) == 0) {
        *error = std::string("a ") + context_->oformat->name + " file cannot carry " +
                 avcodec_get_name(stream->codecpar->codec_id);
        return -1;
    }
    // One tick per audio sample keeps sample-aligned times exact; other streams get the 90 kHz
    // clock.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        stream->time_base = {1, stream->codecpar->sample_rate};
    else
        stream->time_base = {1, 90000};
    streams_.push_back(std::move(state));
    return stream->index;
}

// Builds the copy completely before freeing the old context, so a failure leaves context_ as it
// was. An open output is not carried over, so this must run before Start.
bool AvFormatOutput::Reopen(const char* format) {
    AVFormatContext* next = nullptr;
    if (avformat_alloc_output_context2(&next, nullptr, format, nullptr) < 0) return false;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(next, nullptr);
        if (stream == nullptr ||
            avcodec_parameters_copy(stream->codecpar, context_->streams[i]->codecpar) < 0) {
            avformat_free_context(next);
            return false;
        }
        stream->time_base = context_->streams[i]->time_base;
    }
    avformat_free_context(context_);
    context_ = next;
    return true;
}

bool AvFormatOutput::Start(std::string* error) {
    // A muxer with AVFMT_NOFILE does its own output and pb stays null, which is why later code
    // tests pb before using it.
    if (!(context_->oformat->flags & AVFMT_NOFILE) &&
        Failed(avio_open(&context_->pb, path_.c_str(), AVIO_FLAG_WRITE), "cannot open the output",
               error))
        return false;
    AVDictionary* options = nullptr;
    if (live_) av_dict_set(&options, "flush_packets", "1", 0);
    const int result = avformat_write_header(context_, &options);
    // Options the muxer did not recognise remain in the dictionary, so it is freed whether or not
    // the header succeeded.
    av_dict_free(&options);
    if (Failed(result, "cannot write the container header", error)) return false;
    started_ = true;
    return true;
}

bool AvFormatOutput::Write(int index, const BYTE* data, LONG size, REFERENCE_TIME start,
                           REFERENCE_TIME stop, bool sync, std::string* error) {
    if (index < 0 || index >= static_cast<int>(streams_.size()) || size < 0) {
        *error = "no such stream";
        return false;
    }
    AVStream* stream = context_->streams[index];
    Stream& state = streams_[index];
    if (av_new_packet(packet_, size) < 0) {
        *error = "out of memory";
        return false;
    }
    std::memcpy(packet_->data, data, static_cast<size_t>(size));
    // The time base is read from the stream for each sample because avformat_write_header may have
    // replaced the one AddStream chose.
    const long long pts = av_rescale_q(start, kHundredNs, stream->time_base);
    // Both ends are converted and then subtracted, so rounding does not add up. At 90 kHz, 333333
    // to 666666 gives 3000 and 6000, a duration of 3000.
    const long long duration =
        stop > start ? av_rescale_q(stop, kHundredNs, stream->time_base) - pts : 0;
    long long dts = pts;
    if (state.reordered) {
        if (!state.primed) {
            const long long step = duration > 0 ? duration : 1;
            // With a first pts of 0 and a step of 3000 this queues -48000 up to -3000, so the
            // first packet gets dts -48000.
            for (int k = kReorderDepth; k > 0; --k) state.pending.push(pts - k * step);
            state.primed = true;
        }
        // The pts goes in before the smallest entry comes out, so dts cannot exceed pts. Pictures
        // arriving as 0, 9000, 3000 still get evenly rising decoding times.
        state.pending.push(pts);
        dts = state.pending.top();
        state.pending.pop();
    }
    packet_->stream_index = index;
    packet_->pts = pts;
    packet_->dts = dts;
    packet_->duration = duration;
    if (sync) packet_->flags |= AV_PKT_FLAG_KEY;
    const int result = av_interleaved_write_frame(context_, packet_);
    av_packet_unref(packet_);
    if (Failed(result, "cannot write the container", error)) return false;
    // Buffered output can fail without the write call reporting it; the I/O context keeps that
    // error.
    if (context_->pb != nullptr && context_->pb->error < 0)
        return !Failed(context_->pb->error, "cannot write the container", error);
    return true;
}

bool AvFormatOutput::Finish(std::string* error) {
    if (!started_) return true;
    // Cleared before the trailer is written, so a second call does nothing even if this one fails.
    started_ = false;
    int result = av_write_trailer(context_);
    if (result >= 0 && context_->pb != nullptr) {
        // The last buffered bytes are pushed out first, so that pb->error covers them too.
        avio_flush(context_->pb);
        result = context_->pb->error;
    }
    if (Failed(result, "cannot finish the container", error)) return false;
    if (context_->pb != nullptr &&
        Failed(avio_closep(&context_->pb), "cannot close the output", error))
        return false;
    return true;
}
