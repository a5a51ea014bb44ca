/*
 * Feeds compressed samples to a libavcodec decoder and hands the frames that come out to a sink,
 * matched with the times of their samples. Decode and Drain push input and then call Deliver,
 * which pulls frames until the decoder has no more and looks up their times in pending_ through
 * TakeTimes. Open must have succeeded first, since the other methods use codec_ unchecked.
 */
#include "tools/media/sample_decoder.h"

#include <cstring>

#include "tools/media/decoder_parameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr size_t kMaxPending = 256;

}  // namespace

SampleDecoder::SampleDecoder() = default;

SampleDecoder::~SampleDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
}

bool SampleDecoder::Open(const CMediaType& compressed, std::string* error) {
    AVCodecParameters* params = avcodec_parameters_alloc();
    if (params == nullptr) {
        *error = "out of memory";
        return false;
    }
    const bool filled = FillDecoderParameters(compressed, params, error);
    const AVCodec* decoder = filled ? avcodec_find_decoder(params->codec_id) : nullptr;
    if (filled && decoder == nullptr) *error = "this FFmpeg has no decoder for the format";
    if (decoder != nullptr) {
        codec_ = avcodec_alloc_context3(decoder);
        if (codec_ == nullptr || avcodec_parameters_to_context(codec_, params) < 0) {
            *error = "out of memory";
            avcodec_free_context(&codec_);
        }
    }
    avcodec_parameters_free(&params);
    if (codec_ == nullptr) return false;
    // Times are the samples' own, in 100 ns.
    codec_->pkt_timebase = {1, 10000000};
    codec_->thread_count = 0;  // as many as the machine has
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        *error = std::string("the ") + decoder->name + " decoder did not start";
        avcodec_free_context(&codec_);
        return false;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) {
        *error = "out of memory";
        return false;
    }
    return true;
}

int SampleDecoder::SampleRate() const {
    return codec_->sample_rate;
}

int SampleDecoder::Channels() const {
    return codec_->ch_layout.nb_channels;
}

// With starts 0, 40 and 80 pending, pts 40 returns the entry of 40 and erases 0 and 40. Pts 60
// matches none: the result carries start 60 without a valid stop, 0 and 40 are erased, and 80
// stays.
SampleDecoder::Times SampleDecoder::TakeTimes(int64_t pts) {
    Times times;
    if (pts == AV_NOPTS_VALUE) return times;
    times.timed = true;
    times.start = pts;
    const auto found = pending_.find(pts);
    if (found != pending_.end()) times = found->second;
    // Output comes in display order: samples that start earlier and did not come out
    // were dropped by the decoder and never will.
    pending_.erase(pending_.begin(),
                   found == pending_.end() ? pending_.lower_bound(pts) : std::next(found));
    return times;
}

HRESULT SampleDecoder::Deliver(const FrameSink& sink) {
    for (;;) {
        const int got = avcodec_receive_frame(codec_, frame_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
        if (got < 0) return S_OK;  // a damaged picture: nothing to show
        const Times times = TakeTimes(frame_->best_effort_timestamp);
        // The frame is released before the sink's answer is looked at, so stopping early leaks
        // nothing; frames not yet received stay in the decoder.
        HRESULT hr = times.preroll ? S_OK : sink(*frame_, times);
        av_frame_unref(frame_);
        if (hr != S_OK) return hr;
    }
}

HRESULT SampleDecoder::Decode(const BYTE* data, LONG size, const Times& times,
                              const FrameSink& sink) {
    if (size <= 0) return S_OK;
    // The copy has the zeroed padding that decoders may read beyond the data, which the caller's
    // buffer need not have.
    if (av_new_packet(packet_, size) < 0) return E_OUTOFMEMORY;
    std::memcpy(packet_->data, data, static_cast<size_t>(size));
    packet_->pts = times.timed ? times.start : AV_NOPTS_VALUE;
    packet_->dts = AV_NOPTS_VALUE;
    if (times.timed) {
        pending_[times.start] = times;
        // Samples the decoder refused never come out; far more than any reorder depth.
        if (pending_.size() > kMaxPending) pending_.erase(pending_.begin());
    }
    HRESULT hr = S_OK;
    for (;;) {
        // EAGAIN means the packet was not taken, so the same one is sent again once the output is
        // emptied. Any other result, errors included, ends the loop.
        const int sent = avcodec_send_packet(codec_, packet_);
        if (sent != AVERROR(EAGAIN)) break;
        // The decoder holds frames it wants taken first.
        hr = Deliver(sink);
        if (hr != S_OK) break;
    }
    av_packet_unref(packet_);
    if (hr != S_OK) return hr;
    return Deliver(sink);
}

HRESULT SampleDecoder::Drain(const FrameSink& sink) {
    // A null packet starts draining, after which the decoder takes no input until it is flushed.
    // That is why Reset runs even when the sink stopped early.
    avcodec_send_packet(codec_, nullptr);
    const HRESULT hr = Deliver(sink);
    Reset();
    return hr;
}

void SampleDecoder::Reset() {
    avcodec_flush_buffers(codec_);
    pending_.clear();
}
