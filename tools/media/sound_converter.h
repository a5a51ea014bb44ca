// Converts decoded sound to 16-bit signed interleaved samples at one rate and channel
// count, whatever the decoder gives (planar float from AAC, 24-bit PCM, a stream whose
// layout changes mid-way).
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

extern "C" {
struct AVFrame;
struct SwrContext;
}

class SoundConverter {
  public:
    SoundConverter(int rate, int channels);
    ~SoundConverter();
    SoundConverter(const SoundConverter&) = delete;
    SoundConverter& operator=(const SoundConverter&) = delete;

    int BlockAlign() const { return 2 * channels_; }
    // The frame's sound as interleaved 16-bit samples (replacing `out`'s contents); false
    // when it cannot be converted.
    bool Convert(const AVFrame& sound, std::vector<BYTE>* out);
    // Forgets what a resampler holds, after a seek.
    void Reset();

  private:
    int rate_;
    int channels_;
    SwrContext* resampler_ = nullptr;
    // What the resampler was set up for.
    int inFormat_ = -1;
    int inRate_ = 0;
    std::string inLayout_;
};
