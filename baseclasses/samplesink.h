// A renderer that takes samples of the media types it is given and hands each one, with
// its flags, times and bytes, to a handler or keeps a record of it. End of stream
// completes it (EC_COMPLETE, held until the filter runs, as renderers do). Paced, it
// presents nothing while paused and each sample at its start time on the graph's clock.
// Position calls reach upstream through a CRendererPosPassThru.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "baseclasses/basefilter.h"
#include "baseclasses/baseinputpin.h"
#include "baseclasses/mtype.h"
#include "baseclasses/rendererpospassthru.h"

struct DeliveredSample {
    DWORD flags = 0;  // AM_SAMPLE_* of the sample's properties
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    std::vector<BYTE> bytes;
};

// Called on the streaming thread for each sample taken; its result is Receive's.
using SampleHandler =
    std::function<HRESULT(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props)>;

struct SampleSinkOptions {
    std::vector<CMediaType> types;  // offered and accepted; empty accepts every type
    // When set, decides instead of `types` which offered types the pin accepts.
    std::function<bool(const CMediaType& type)> accept;
    SampleHandler handler;  // without one, every sample is recorded
    // Told of each new segment and of the end of the stream, on the streaming thread.
    std::function<void(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)> segmentHandler;
    std::function<void()> endHandler;
    bool paced = false;
};

class CSampleSink;

class CSampleSinkPin : public CBaseInputPin {
  public:
    CSampleSinkPin(CSampleSink* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

  private:
    // Waits until the sample is due; false when a flush or stop came first.
    bool WaitUntilDue(const AM_SAMPLE2_PROPERTIES& props);

    CSampleSink* sink_;
};

class CSampleSink : public CBaseFilter {
  public:
    CSampleSink(LPUNKNOWN outer, REFCLSID clsid, SampleSinkOptions options, HRESULT* phr);
    ~CSampleSink() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    std::vector<DeliveredSample> Samples();
    int EndOfStreamCount();

  private:
    friend class CSampleSinkPin;

    HRESULT Take(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);
    void StreamEnded();

    CCritSec filterLock_;
    CCritSec recordLock_;  // samples, end-of-stream count, pending completion, pacing
    SampleSinkOptions options_;
    std::unique_ptr<CSampleSinkPin> pin_;
    std::unique_ptr<CRendererPosPassThru> position_;
    std::vector<DeliveredSample> samples_;
    int endOfStreams_ = 0;
    bool completionPending_ = false;
    ComHolder<IReferenceClock> paceClock_;  // the clock and start time of the current run
    REFERENCE_TIME paceStart_ = 0;
    CAMEvent running_{TRUE};
    CAMEvent abort_{TRUE};
    CAMEvent due_;
};
