// The worker thread of CEncryptMuxer: drains the input queues into the track writers,
// always serving the input that lags.
//
// A round starts from the inputs' last times: least and most. Every input at the least
// time (or flushing) is served in list order until it reaches most + the window. While
// the input being served has nothing queued the thread sleeps until that queue is given
// something, an input ends or flushes, or the filter stops. Waiting for the served input
// rather than moving on makes the order in which samples reach the tracks a function of
// the streams alone, not of how fast each upstream thread delivers, so the same input
// gives the same file.
#include <algorithm>
#include <limits>

#include "mux/encrypt_muxer.h"

DWORD CEncryptMuxer::ThreadProc() {
    round_ = Round{};
    strictSpans_ = false;
    for (CMuxInputPin* pin : inputs_) pin->Queue().SetStrictSpan(false);
    startedEvent_.Set();
    const HANDLE wake[] = {stopEvent_, workEvent_};
    while (!Stopping()) {
        if (!ServeInputs()) (void)WaitForMultipleObjects(2, wake, FALSE, INFINITE);
    }
    DrainInputs();
    for (CMuxInputPin* pin : inputs_) pin->FinishTrack();
    return 0;
}

// While a checkpoint is not kept, an empty queue must not take a sample past its span
// either: the worker would take it and the next, one at a time, each time the queue ran
// empty, far past the interval of the last checkpoint in the file. A producer that waits
// instead makes the worker wait for the checkpoint's write and move the floor.
bool CEncryptMuxer::KeepCheckpoints(bool wait) {
    if (movie_ == nullptr) return false;
    size_t unkept = 0;
    const bool kept = movie_->KeepCheckpoints(wait, &unkept);
    if (kept) {
        for (CMuxInputPin* input : inputs_) input->MoveQueueFloor();
    }
    if ((unkept > 0) != strictSpans_) {
        strictSpans_ = unkept > 0;
        for (CMuxInputPin* input : inputs_) input->Queue().SetStrictSpan(strictSpans_);
    }
    return kept;
}

void CEncryptMuxer::DrainInputs() {
    // Everything queued goes into the file: the streams are ending, not being cut.
    for (CMuxInputPin* pin : inputs_) {
        while (ComHolder<IMediaSample> sample{pin->Queue().PopHead()}) {
            (void)pin->ProcessSample(sample.get());  // failures reach the graph through the movie
        }
    }
}

bool CEncryptMuxer::StartRound() {
    REFERENCE_TIME least = std::numeric_limits<REFERENCE_TIME>::max();
    REFERENCE_TIME most = 0;
    bool any = false;
    for (CMuxInputPin* pin : inputs_) {
        if (pin->Ended()) {
            // Its end was seen once the queue had drained: the track stops holding back
            // the others as soon as its last samples are written.
            if (pin->Queue().Count() == 0) pin->FinishTrackIfEnded();
            continue;
        }
        any = true;
        least = std::min(least, pin->LastTime());
        most = std::max(most, pin->LastTime());
    }
    if (!any) return false;
    round_ = Round{least, most, 0, true};
    return true;
}

bool CEncryptMuxer::ServeInputs() {
    if (!round_.active && !StartRound()) return false;
    while (round_.next < inputs_.size()) {
        CMuxInputPin* pin = inputs_[round_.next];
        if (pin->Ended() || (pin->LastTime() != round_.least && !pin->IsFlushing())) {
            ++round_.next;
            continue;
        }
        ComHolder<IMediaSample> sample(pin->Queue().PopHeadOrNotifyNext());
        if (sample == nullptr) {
            // A flushing input is served only with what it has; the flush waits for that.
            if (pin->IsFlushing()) {
                ++round_.next;
                continue;
            }
            // Before the worker sleeps, the checkpoints written behind are kept as far as they
            // are in the file, and waited for while a producer is held back (by them, maybe):
            // a producer about to wait wakes the worker first.
            if (KeepCheckpoints(waitingProducers_.load() > 0)) return true;
            // Every producer that waits for room gets it: one upstream thread may feed this
            // input and another.
            for (CMuxInputPin* input : inputs_) input->Queue().OpenRoom();
            return false;
        }
        (void)pin->ProcessSample(sample.get());
        // A checkpoint in the file by now lets the queues it held back take more at once.
        (void)KeepCheckpoints(false);
        if (pin->LastTime() >= round_.most + kInterleaveWindow) ++round_.next;
        return true;
    }
    round_.active = false;
    return true;
}
