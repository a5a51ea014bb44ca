// Time stamp correction of an input pin: makes up missing stop times from the stream's
// measured durations and lays video samples end to end.
#pragma once

#include "platform/imediasample.h"

// A received sample's times and the result of reading them.
struct SampleTimes {
    HRESULT result = VFW_E_SAMPLE_TIME_NOT_SET;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
};
[[nodiscard]] SampleTimes ReadSampleTimes(IMediaSample* sample);

enum class StreamKind { Audio, Video, Other };

class TimestampCorrection {
  public:
    // A new recording: nothing measured yet.
    void Reset();
    // A new connection: its durations are measured afresh.
    void ForgetDuration() { referenceDuration_ = 0; }
    // After a flush the stream's own times start again from 0.
    void RestartTimeline() { previous_ = 0; }

    // Corrects the sample's times in place (on the sample and in `times`).
    void Apply(IMediaSample* sample, SampleTimes& times, StreamKind kind);

  private:
    REFERENCE_TIME previous_ = 0;           // stop time of the previous sample
    REFERENCE_TIME referenceDuration_ = 0;  // 0 until measured
    LONG referenceLength_ = 0;              // data length of the audio sample measured
};
