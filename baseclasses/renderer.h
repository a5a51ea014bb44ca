// CBaseRenderer: a filter of one input pin ("In") at the end of a stream, which presents
// each sample at its time on the graph's clock: a sample stamped t is due when the stream
// time (clock time minus the start given to Run) reaches t. Sources stamp times relative
// to their segment's start and already divided by its rate, so the rate needs nothing here.
//
// Paused, the renderer takes one sample, shows it (OnReceiveFirstSample) and holds the
// streaming thread until it runs; the transition to paused completes only when that sample
// or end of stream has arrived (GetState answers VFW_S_STATE_INTERMEDIATE until then).
// Running, every sample waits for its time through AdviseTime. End of stream completes the
// renderer when the stream time reaches the end of the last sample: EC_COMPLETE then goes
// to the graph. Samples marked preroll, and samples that end at or before the segment's
// start, are not rendered. Stop and flushes release a waiting thread at once.
//
// Threads and locks: state changes come on the application's thread under the filter
// lock; samples, end of stream and flushes on the upstream streaming thread, which takes
// only the renderer lock, and that only for a few fields, never while it waits, so no state
// change ever waits for it. Position calls go upstream through a CRendererPosPassThru.
#pragma once

#include <memory>

#include "baseclasses/basefilter.h"
#include "baseclasses/baseinputpin.h"
#include "baseclasses/rendererpospassthru.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
  public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

    STDMETHODIMP Receive(IMediaSample* pMediaSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;

  private:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
  public:
    CBaseRenderer(REFCLSID RenderClass, const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    STDMETHODIMP Stop() override;
    // S_FALSE while paused without a sample or end of stream yet.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // Paused and not ready: waits up to the timeout for a sample or end of stream, then
    // VFW_S_STATE_INTERMEDIATE if none came.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

    // What a renderer makes of its samples.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // Called on the streaming thread with the sample that completes a pause, before the
    // pause completes: a video renderer shows it.
    virtual void OnReceiveFirstSample(IMediaSample*) {}
    // Asked once the renderer runs, with the sample's times relative to the stream time:
    // S_OK renders it now, S_FALSE when it is due, a failure drops it. This one waits.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                        REFERENCE_TIME* pEndTime);
    // Around each stretch of streaming: from stopped to paused, and back to stopped.
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }

    // The pin's calls, on the streaming thread; a derived renderer may add to them.
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    // True once a sample or end of stream completed the current pause.
    BOOL IsReady() { return m_evComplete.Check(); }
    BOOL IsEndOfStream();

  protected:
    // Signalled while the renderer is stopped or flushing: a DoRenderSample that waits
    // for room waits on it too, so that nothing holds a stop or a seek up.
    HANDLE CancelEvent() const { return m_evCancel; }
    CRendererInputPin* InputPin() const { return m_pInputPin.get(); }

    CCritSec m_InterfaceLock;  // the filter lock

  private:
    friend class CRendererInputPin;  // shares the filter lock

    // Waits until `start` on the clock (the sample's, through ShouldDrawSampleNow, when
    // one is given). S_OK when due, S_FALSE when stopped or flushed first, or the
    // failure of ShouldDrawSampleNow.
    HRESULT WaitForRenderTime(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end);
    void Cancel(bool on);
    void SignalStateChange() { m_evStateChange.Set(); }

    std::unique_ptr<CRendererInputPin> m_pInputPin;
    std::unique_ptr<CRendererPosPassThru> m_pPosition;

    CCritSec m_RendererLock;  // the fields below
    bool m_bEOS = false;
    bool m_bCancelled = true;  // stopped or flushing
    bool m_bHaveEnd = false;
    REFERENCE_TIME m_tLastEnd = 0;           // the end of the last sample taken
    ComHolder<IReferenceClock> m_pRunClock;  // the clock and start of the current run
    REFERENCE_TIME m_tRunStart = 0;
    unsigned m_RunCount = 0;

    CAMEvent m_evComplete{TRUE};  // set while ready: a pause is complete
    CAMEvent m_evCancel{TRUE};
    CAMEvent m_evStateChange;  // auto-reset: run, pause, stop and flushes
    CAMEvent m_RenderEvent;    // given to AdviseTime
};
