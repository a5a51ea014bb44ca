// A renderer for playback tests: one input pin that accepts the media type the test
// chooses (any, by default) and records, in order, every segment, flush, sample and end
// of stream that reaches it. It never waits for a clock; it can be slowed down per sample.
#pragma once

#include <map>
#include <vector>

#include "baseclasses/basefilter.h"
#include "baseclasses/baseinputpin.h"

struct SinkEvent {
    enum Kind { kNewSegment, kBeginFlush, kEndFlush, kSample, kEndOfStream };
    explicit SinkEvent(Kind k) : kind(k) {}

    Kind kind;
    // kNewSegment: start, stop and rate; kSample: the times (hasTime when set).
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    double rate = 0;
    bool hasTime = false;
    bool sync = false;
    bool preroll = false;
    bool discontinuity = false;
    std::vector<BYTE> bytes;
};

class RecordingSink : public CBaseFilter {
  public:
    // One reference, for the caller.
    static RecordingSink* Create();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* Input();

    // Only types of this subtype are accepted from now on (GUID_NULL: any).
    void AcceptOnly(const GUID& subtype);
    // Sleeps this long in each Receive, so that deliveries are still running when a test
    // acts on them.
    void SetDelay(DWORD milliseconds);
    // Counts samples and their bytes instead of recording them: a null renderer.
    void CountOnly();
    LONGLONG SampleCount();
    LONGLONG ByteCount();
    // After the n-th sample received (counting from 1), tells the upstream pin through
    // IQualityControl that it is this late (100 ns), as a renderer that falls behind does.
    void ReportLateness(std::map<size_t, REFERENCE_TIME> lateAfterSample);

    std::vector<SinkEvent> Events();
    // The samples since the last new segment.
    std::vector<SinkEvent> Samples();
    void ClearEvents();
    // Waits until the run in progress (or the last one) has ended with end of stream.
    bool WaitForEndOfStream(DWORD milliseconds);
    CMediaType ConnectedType();

  private:
    class Pin;
    RecordingSink();
    ~RecordingSink() override;
    void Record(SinkEvent event);
    // True when the sample was only counted.
    bool Count(IMediaSample* sample);

    CCritSec lock_;
    CCritSec eventsLock_;
    Pin* pin_;
    GUID subtype_ = GUID_NULL;
    DWORD delay_ = 0;
    std::map<size_t, REFERENCE_TIME> lateness_;
    size_t received_ = 0;
    bool countOnly_ = false;
    LONGLONG samples_ = 0;
    LONGLONG bytes_ = 0;
    std::vector<SinkEvent> events_;
    CAMEvent endOfStream_{TRUE};
};
