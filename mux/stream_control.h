// The state behind IAMStreamControl on an input pin: a pending start and stop time with
// their notification cookies, and whether samples are being discarded.
#pragma once

#include "baseclasses/wxutil.h"
#include "platform/iamstreamcontrol.h"
#include "platform/imediasample.h"

class StreamControl {
  public:
    // A null time starts at once; MAX_TIME cancels a pending start (and, while the filter
    // is active and a stop is pending, the discarding too).
    void StartAt(const REFERENCE_TIME* start, DWORD cookie, bool filterActive);
    // A null time stops at once; MAX_TIME cancels a pending stop.
    void StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie);
    void GetInfo(AM_STREAM_INFO* info);

    // What one sample does to the state, decided under the lock; the caller acts on it.
    struct Decision {
        bool discard = false;
        LONG event = 0;     // EC_STREAM_CONTROL_STARTED or _STOPPED to send, 0 for none
        DWORD cookie = 0;   // the event's cookie
        bool trim = false;  // the sample starts before the start time: cut its head
        REFERENCE_TIME trimTo = 0;
    };
    Decision Check(IMediaSample* sample);

  private:
    CCritSec lock_;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    DWORD startCookie_ = 0;
    DWORD stopCookie_ = 0;
    DWORD flags_ = 0;
};
