/*
 * Fills in missing sample times from durations measured on earlier samples. ReadSampleTimes runs
 * first, and its result steers Apply. previous_ carries the stop time from one call to the next,
 * so samples must come in stream order.
 */
#include "mux/timestamp_correction.h"

namespace {

// length × duration ÷ referenceLength without overflowing for any 32-bit length.
REFERENCE_TIME Proportional(LONG length, REFERENCE_TIME duration, LONG referenceLength) {
    // Length 2500, duration 100 and referenceLength 1000 give 2 × 100 + 500 × 100 / 1000 = 250.
    const LONGLONG whole = length / referenceLength;
    const LONGLONG rest = length % referenceLength;
    return whole * duration + rest * duration / referenceLength;
}

}  // namespace

SampleTimes ReadSampleTimes(IMediaSample* sample) {
    SampleTimes times;
    times.result = sample->GetTime(&times.start, &times.stop);
    return times;
}

void TimestampCorrection::Reset() {
    previous_ = 0;
    referenceDuration_ = 0;
    referenceLength_ = 0;
}

void TimestampCorrection::Apply(IMediaSample* sample, SampleTimes& times, StreamKind kind) {
    const LONG length = sample->GetActualDataLength();
    if (times.result == S_OK && times.stop - times.start > 1) {
        // A real duration: audio keeps measuring, other streams keep the first.
        if (kind == StreamKind::Audio) {
            referenceLength_ = length;
            referenceDuration_ = times.stop - times.start;
        } else if (referenceDuration_ == 0) {
            referenceDuration_ = times.stop - times.start;
        }
    } else {
        if (times.result == S_OK) {
            // A stop at most one unit after the start counts as missing.
            times.result = VFW_S_NO_STOP_TIME;
        } else if (times.result != VFW_S_NO_STOP_TIME) {
            times.start = previous_;  // no times at all: continue where the last one ended
        }
        if (kind == StreamKind::Audio && referenceLength_ > 0) {
            times.stop = times.start + Proportional(length, referenceDuration_, referenceLength_);
        } else {
            // Without a measured duration the gap since the last stop serves: after a stop at 0, a
            // sample at 400 gets stop 800.
            if (referenceDuration_ == 0 && times.start > previous_)
                referenceDuration_ = times.start - previous_;
            times.stop = times.start + referenceDuration_;
        }
        sample->SetTime(&times.start, &times.stop);
    }
    // With previous_ at 800 and a duration of 400, a picture at 810 to 1210 moves to 800 to 1200.
    if (kind == StreamKind::Video && times.start != previous_ && referenceDuration_ != 0) {
        times.start = previous_;
        times.stop = previous_ + referenceDuration_;
        sample->SetTime(&times.start, &times.stop);
    }
    previous_ = times.stop;
}
