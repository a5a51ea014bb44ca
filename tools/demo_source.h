// Built-in content for recordings without input: a moving I420 test pattern and a PCM
// tone, each lasting the given number of seconds.
#pragma once

#include "tools/push_pin.h"

class DemoSource : public CSource {
  public:
    DemoSource(REFERENCE_TIME duration, HRESULT* phr);

    static constexpr LONG kWidth = 320;
    static constexpr LONG kHeight = 240;
    static constexpr LONG kFramesPerSecond = 25;
    static constexpr DWORD kSampleRate = 48000;
    static constexpr WORD kChannels = 2;

    PushPin* Video() const { return video_; }
    PushPin* Audio() const { return audio_; }

  private:
    class PatternPin;
    class TonePin;
    PushPin* video_;
    PushPin* audio_;
};
