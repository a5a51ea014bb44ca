// The push source base: CSource is a filter of output pins, and each CSourceStream pin
// delivers samples from a thread of its own while the filter is paused or running. A
// derived pin fills each buffer (FillBuffer), names its media type (GetMediaType) and
// sizes the buffers (DecideBufferSize). FillBuffer returning S_FALSE ends the stream;
// a failure ends it too and reports EC_ERRORABORT.
#pragma once

#include <vector>

#include "baseclasses/amthread.h"
#include "baseclasses/basefilter.h"
#include "baseclasses/baseoutputpin.h"

class CSourceStream;

class CSource : public CBaseFilter {
  public:
    CSource(const char* name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr);
    CSource(const char* name, LPUNKNOWN outer, REFCLSID clsid);
    // Deletes the pins that are still added.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CCritSec* pStateLock() { return &m_cStateLock; }
    // A pin adds itself when constructed and removes itself when destroyed.
    HRESULT AddPin(CSourceStream* pin);
    HRESULT RemovePin(CSourceStream* pin);
    // 0-based, or -1 for a pin that is not this filter's.
    int FindPinNumber(IPin* pin);

  protected:
    CCritSec m_cStateLock;
    std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
  public:
    CSourceStream(const char* name, HRESULT* phr, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

  protected:
    // Fills one sample (data, length, times, flags); S_FALSE: the stream has ended.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Run on the delivery thread when it starts and ends, and before each run of samples.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }

    // The single type of a pin that offers one (the position form below calls this).
    virtual HRESULT GetMediaType(CMediaType*) { return E_UNEXPECTED; }
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Accepts exactly the type GetMediaType names.
    HRESULT CheckMediaType(const CMediaType* type) override;

    // Starts the thread when the filter becomes active, ends it when inactive.
    HRESULT Active() override;
    HRESULT Inactive() override;

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
    // The pin's Run(tStart) stays callable beside the thread command below.
    using CBaseOutputPin::Run;
    HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
    HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
    HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
    HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }

    DWORD ThreadProc() override;
    // Delivers samples until a command arrives that stops it, or the stream ends.
    virtual HRESULT DoBufferProcessingLoop();

    CSource* m_pFilter;
};
