// The worker thread of CEncryptMuxer: drains the input queues into the track writers,
// always serving the input that lags.
#include <algorithm>
#include <limits>

#include "mux/encrypt_muxer.h"

DWORD CEncryptMuxer::ThreadProc() {
    startedEvent_.Set();
    for (;;) {
        const bool stopping = WaitForSingleObject(stopEvent_, 5) == WAIT_OBJECT_0;
        ServeInputs(stopping);
        if (stopping) break;
    }
    for (CMuxInputPin* pin : inputs_) pin->FinishTrack();
    return 0;
}

void CEncryptMuxer::ServeInputs(bool stopping) {
    if (stopping) {
        // Everything queued goes into the file: the streams are ending, not being cut.
        for (CMuxInputPin* pin : inputs_) {
            while (IMediaSample* sample = pin->Queue().PopHead()) {
                (void)pin->ProcessSample(sample);  // failures reach the graph through the movie
                sample->Release();
            }
        }
        return;
    }
    REFERENCE_TIME least = std::numeric_limits<REFERENCE_TIME>::max();
    REFERENCE_TIME most = 0;
    bool any = false;
    for (CMuxInputPin* pin : inputs_) {
        if (pin->Ended()) {
            // Its end was seen once the queue had drained: the track stops holding back
            // the others as soon as its last samples are written.
            if (pin->Queue().Count() == 0) pin->FinishTrack();
            continue;
        }
        any = true;
        least = std::min(least, pin->LastTime());
        most = std::max(most, pin->LastTime());
    }
    if (!any) return;
    for (CMuxInputPin* pin : inputs_) {
        if (pin->Ended() || (pin->LastTime() != least && !pin->IsFlushing())) continue;
        while (IMediaSample* sample = pin->Queue().PopHead()) {
            (void)pin->ProcessSample(sample);
            sample->Release();
            if (pin->LastTime() >= most + kInterleaveWindow) break;
        }
    }
}
