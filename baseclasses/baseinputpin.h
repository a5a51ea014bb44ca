// CBaseInputPin: an input pin with the IMemInputPin push transport. Receive records the sample's
// properties in m_SampleProps and refuses samples while stopped, flushing or after a runtime
// error; a derived pin overrides Receive, calls this one first and then processes the sample.
#pragma once

#include "baseclasses/basepin.h"
#include "platform/imediasample2.h"
#include "platform/imeminputpin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
  public:
    CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin. GetAllocator offers a memory allocator of the pin's own until the upstream
    // pin names another through NotifyAllocator.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // A sample with a new type is checked with CheckMediaType; a refused type ends the stream,
    // sends EC_ERRORABORT and returns VFW_E_INVALIDMEDIATYPE.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Receive on each sample until one is not S_OK.
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                 LONG* nSamplesProcessed) override;
    // S_OK when Receive may block: the filter renders (no output pins) or a downstream pin blocks.
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin. Flushing refuses samples until EndFlush, which also clears a runtime error.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // The result of CheckStreaming: end of stream is not taken while stopped or flushing.
    STDMETHODIMP EndOfStream() override;

    // Passes a quality message to the sink set on this pin, else to the upstream pin.
    HRESULT PassNotify(Quality& q);

    // S_OK when samples may be taken: VFW_E_WRONG_STATE while stopped, S_FALSE while flushing,
    // VFW_E_RUNTIME_ERROR after a runtime error.
    virtual HRESULT CheckStreaming();

    // Decommits the allocator (releasing a thread blocked in its GetBuffer) and ends a flush.
    HRESULT Inactive() override;
    // Releases the allocator.
    HRESULT BreakConnect() override;

    BOOL IsReadOnly() const { return m_bReadOnly; }
    BOOL IsFlushing() const { return m_bFlushing; }
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

  protected:
    ComHolder<IMemAllocator> m_pAllocator;
    BOOL m_bReadOnly;
    std::atomic<BOOL> m_bFlushing;
    AM_SAMPLE2_PROPERTIES m_SampleProps;

  private:
    // The type of the last sample that reported one through IMediaSample only (not IMediaSample2).
    AM_MEDIA_TYPE* sampleType_;
};
