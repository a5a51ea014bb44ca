// CTransformFilter: a filter with one input and one output pin whose output is made from its
// input, as a decoder or a format converter is. A derived filter supplies the type checks, the
// output types and buffer sizes, and either Transform (one output sample per input sample) or
// its own Receive, which may deliver any number of output samples per input sample.
//
// Locks: the filter lock (m_csFilter) guards state changes and connections, the receive lock
// (m_csReceive) serialises the streaming calls (Receive, EndOfStream) with each other and with
// the end of Stop. A Receive never takes the filter lock.
#pragma once

#include "baseclasses/basefilter.h"
#include "baseclasses/mtype.h"
#include "platform/imediasample.h"
#include "platform/imemallocator.h"

class CTransformInputPin;
class CTransformOutputPin;

class CTransformFilter : public CBaseFilter {
  public:
    CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    // 0 is the input pin "In", 1 the output pin "Out".
    CBasePin* GetPin(int n) override;

    // Pause from stopped calls StartStreaming; with the input unconnected the output pin ends
    // its stream at once, as there will be nothing to transform.
    STDMETHODIMP Pause() override;
    // Releases a Receive that waits for an output buffer before waiting for it to return,
    // then calls StopStreaming.
    STDMETHODIMP Stop() override;

    // What the derived filter decides.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) = 0;
    // The output types by position, for a connected input; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    // One output sample from one input sample: S_OK delivers it, S_FALSE drops it (the next
    // delivered sample is marked as a discontinuity). E_UNEXPECTED unless overridden.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    // Called with the receive lock held, after the input pin accepted the sample. The default
    // passes samples of other streams through, and transforms media samples one to one.
    virtual HRESULT Receive(IMediaSample* pSample);

    // Streaming starts (on Pause from stopped) and stops (on Stop), with the receive lock held.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }

    // The stream calls from the input pin; the defaults pass them to the output pin.
    // EndOfStream runs with the receive lock held, so after every Receive before it.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Connection steps of either pin; the defaults accept.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // A free output sample carrying the input sample's times, sync point, preroll and
    // discontinuity flags (also a discontinuity after a dropped sample).
    virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

    CCritSec* GetFilterLock() { return &m_csFilter; }

  protected:
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin* m_pInput;
    CTransformOutputPin* m_pOutput;
    // The output stream was ended while the input is unconnected; cleared on Stop.
    BOOL m_bEOSDelivered;
    // The last Transform dropped its sample.
    BOOL m_bSampleSkipped;
    BOOL m_bQualityChanged;

    friend class CTransformInputPin;
    friend class CTransformOutputPin;
};
