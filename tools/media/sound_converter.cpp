/*
 * Turns decoded frames into interleaved 16-bit samples through a swresample context, which Convert
 * builds for the first frame and rebuilds when the input format, rate or layout differs. The three
 * in-fields record what the context was built for and are set once it has started. The resampler
 * can hold samples over from one call to the next, so frames must come in stream order.
 */
#include "tools/media/sound_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace {

// The layout as text, which can be stored and compared without owning an AVChannelLayout.
std::string LayoutName(const AVChannelLayout& layout) {
    char name[128] = {};
    av_channel_layout_describe(&layout, name, sizeof name);
    return name;
}

}  // namespace

SoundConverter::SoundConverter(int rate, int channels) : rate_(rate), channels_(channels) {}

SoundConverter::~SoundConverter() {
    swr_free(&resampler_);
}

void SoundConverter::Reset() {
    swr_free(&resampler_);
    inFormat_ = -1;
}

bool SoundConverter::Convert(const AVFrame& sound, std::vector<BYTE>* out) {
    const std::string layout = LayoutName(sound.ch_layout);
    if (resampler_ == nullptr || sound.format != inFormat_ || sound.sample_rate != inRate_ ||
        layout != inLayout_) {
        swr_free(&resampler_);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels_);
        const int failed = swr_alloc_set_opts2(
            &resampler_, &outLayout, AV_SAMPLE_FMT_S16, rate_,
            // FFmpeg 5 takes the input layout as non-const though it only reads it.
            const_cast<AVChannelLayout*>(&sound.ch_layout),
            static_cast<AVSampleFormat>(sound.format), sound.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (failed < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            return false;
        }
        inFormat_ = sound.format;
        inRate_ = sound.sample_rate;
        inLayout_ = layout;
    }
    // An upper bound that includes samples held from earlier calls; `out` is cut afterwards to
    // what was made. In stereo a block is 4 bytes, so room for 1056 takes 4224 bytes and 1024 made
    // leave 4096.
    const int room = swr_get_out_samples(resampler_, sound.nb_samples);
    if (room < 0) return false;
    out->resize(static_cast<size_t>(room) * static_cast<size_t>(BlockAlign()));
    uint8_t* planes[1] = {out->data()};
    const int made =
        swr_convert(resampler_, planes, room, const_cast<const uint8_t**>(sound.extended_data),
                    sound.nb_samples);
    if (made < 0) return false;
    out->resize(static_cast<size_t>(made) * static_cast<size_t>(BlockAlign()));
    return true;
}
