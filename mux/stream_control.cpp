/*
 * Decides sample by sample whether a stream passes or is discarded. StartAt and StopAt record
 * requests in flags_, and Check carries out a pending one when a sample reaches its time. One lock
 * guards the state, so requests may come from another thread than the samples.
 */
#include "mux/stream_control.h"

#include "platform/evcode.h"

void StreamControl::StartAt(const REFERENCE_TIME* start, DWORD cookie, bool filterActive) {
    CAutoLock hold(&lock_);
    if (start == nullptr) {
        flags_ &= ~AM_STREAM_INFO_DISCARDING;
    } else if (*start == MAX_TIME) {
        flags_ &= ~AM_STREAM_INFO_START_DEFINED;
        if (filterActive && (flags_ & AM_STREAM_INFO_STOP_DEFINED) != 0)
            flags_ &= ~AM_STREAM_INFO_DISCARDING;
    } else {
        flags_ |= AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_DISCARDING;
        startCookie_ = cookie;
        start_ = *start;
    }
}

void StreamControl::StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) {
    CAutoLock hold(&lock_);
    if (stop == nullptr) {
        flags_ |= AM_STREAM_INFO_DISCARDING;
    } else if (*stop == MAX_TIME) {
        flags_ &= ~AM_STREAM_INFO_STOP_DEFINED;
    } else {
        stopCookie_ = cookie;
        stop_ = *stop;
        flags_ |= AM_STREAM_INFO_STOP_DEFINED;
        // Reported only: the last sample goes out whether or not it was asked for.
        if (sendExtra != FALSE) flags_ |= AM_STREAM_INFO_STOP_SEND_EXTRA;
    }
}

void StreamControl::GetInfo(AM_STREAM_INFO* info) {
    CAutoLock hold(&lock_);
    info->tStart = start_;
    info->tStop = stop_;
    info->dwStartCookie = startCookie_;
    info->dwStopCookie = stopCookie_;
    info->dwFlags = flags_;
}

StreamControl::Decision StreamControl::Check(IMediaSample* sample) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    Decision decision;
    CAutoLock hold(&lock_);
    constexpr DWORD kStarting = AM_STREAM_INFO_DISCARDING | AM_STREAM_INFO_START_DEFINED;
    // A pending start is settled before a stop is looked at, so one sample never does both.
    if ((flags_ & kStarting) == kStarting) {
        // With start_ at 100, a sample of 80 to 100 is still dropped, while 80 to 120 goes out
        // with trimTo 100.
        if (timed && stop > start_) {
            flags_ &= ~kStarting;
            if (startCookie_ != 0) {
                decision.event = EC_STREAM_CONTROL_STARTED;
                decision.cookie = startCookie_;
                // Clearing the cookie keeps the event to one per request; a cookie of 0 asks for
                // none.
                startCookie_ = 0;
            }
            if (start < start_) {
                decision.trim = true;
                decision.trimTo = start_;
            }
        }
    } else if ((flags_ & AM_STREAM_INFO_STOP_DEFINED) != 0) {
        // The sample's start decides: with stop_ at 200, a sample of 190 to 210 passes whole and
        // one of 200 to 220 is dropped.
        if (timed && start >= stop_) {
            flags_ &= ~AM_STREAM_INFO_STOP_DEFINED;
            flags_ |= AM_STREAM_INFO_DISCARDING;
            if (stopCookie_ != 0) {
                decision.event = EC_STREAM_CONTROL_STOPPED;
                decision.cookie = stopCookie_;
                stopCookie_ = 0;
            }
        }
    }
    decision.discard = (flags_ & AM_STREAM_INFO_DISCARDING) != 0;
    return decision;
}
