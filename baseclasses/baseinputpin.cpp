/*
 * Takes samples pushed by the upstream pin and decides whether each may go on. Receive asks
 * CheckStreaming first, then fills m_SampleProps from the sample and, when the type changes,
 * checks the new one. A flush or a refused type closes this gate, and EndFlush or Inactive clears
 * the flags again. The allocator is kept from the connection on, decommitted by Inactive and
 * dropped by BreakConnect.
 */
#include "baseclasses/baseinputpin.h"

#include "baseclasses/memallocator.h"

CBaseInputPin::CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE),
      m_SampleProps(),
      sampleType_(nullptr) {}

CBaseInputPin::~CBaseInputPin() {
    if (sampleType_ != nullptr) DeleteMediaType(sampleType_);
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Created on the first request and then kept, so later calls offer the same allocator. The
    // AddRef below is the caller's reference; the pin holds its own.
    if (m_pAllocator == nullptr) {
        HRESULT hr = CreateMemoryAllocator(m_pAllocator.Out());
        if (FAILED(hr)) {
            *ppAllocator = nullptr;
            return hr;
        }
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator.get();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == nullptr) return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = ShareReference(pAllocator);
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == nullptr) return E_POINTER;
    HRESULT hr = CheckStreaming();
    // Compared with S_OK instead of using FAILED, because the S_FALSE of a flush is a success code
    // and must turn the sample away too.
    if (hr != S_OK) return hr;

    ComHolder<IMediaSample2> sample2;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, sample2.OutVoid()))) {
        hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        if (FAILED(hr)) return hr;
    } else {
        // Build the same record from the plain IMediaSample methods.
        if (sampleType_ != nullptr) {
            // The record of an earlier sample may still point at this type, so it is kept until a
            // new record is about to be built.
            DeleteMediaType(sampleType_);
            sampleType_ = nullptr;
        }
        AM_SAMPLE2_PROPERTIES props{};
        props.cbData = sizeof(props);
        props.dwStreamId = AM_STREAM_MEDIA;
        hr = pSample->GetTime(&props.tStart, &props.tStop);
        // Three cases: S_OK means both times are valid, another success code means only the start
        // is, and a failure means the sample has no times, which is no error here.
        if (SUCCEEDED(hr)) {
            props.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (hr == S_OK) props.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        // GetMediaType returns S_FALSE when the type has not changed, so only S_OK marks a change.
        // The returned copy belongs to the pin, which must free it.
        if (pSample->GetMediaType(&sampleType_) == S_OK && sampleType_ != nullptr) {
            props.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            props.pMediaType = sampleType_;
        }
        if (pSample->IsSyncPoint() == S_OK) props.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK) props.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsDiscontinuity() == S_OK) props.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        props.lActual = pSample->GetActualDataLength();
        props.cbBuffer = pSample->GetSize();
        pSample->GetPointer(&props.pbBuffer);
        m_SampleProps = props;
    }

    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) ||
        m_SampleProps.pMediaType == nullptr)
        return S_OK;
    CMediaType changed(*m_SampleProps.pMediaType, &hr);
    if (SUCCEEDED(hr) && CheckMediaType(&changed) == S_OK) return S_OK;
    // The stream cannot go on in a type this pin refuses.
    m_bRunTimeError = TRUE;
    // The error flag is already set, so later samples are refused with VFW_E_RUNTIME_ERROR until
    // EndFlush or Inactive clears it. The call is virtual and reaches a derived pin's own
    // handling.
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The count of accepted samples doubles as the index: if the third of five is refused, it
        // stays at 2 and hr says why.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    int outputs = 0;
    int count = m_pFilter->GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = m_pFilter->GetPin(i);
        PIN_DIRECTION direction;
        if (pin == nullptr || FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT)
            continue;
        // Counted before the connection is looked at, so a filter whose outputs are all
        // unconnected answers S_FALSE and is not taken for a renderer.
        ++outputs;
        IPin* peer = pin->GetConnected();
        if (peer == nullptr) continue;
        ComHolder<IMemInputPin> input;
        if (FAILED(peer->QueryInterface(IID_IMemInputPin, input.OutVoid()))) {
            return S_OK;  // a peer without the push transport may block
        }
        // A failed answer is treated like S_OK: only a clear S_FALSE rules out blocking.
        if (input->ReceiveCanBlock() != S_FALSE) return S_OK;
    }
    return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    // CheckStreaming reads this flag without m_pLock, so new samples are refused at once. A
    // Receive already past its check is not interrupted.
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndOfStream() {
    return CheckStreaming();
}

HRESULT CBaseInputPin::PassNotify(Quality& q) {
    // A sink set on this pin takes the message alone; if it fails, the upstream pin is not tried.
    if (m_pQSink != nullptr) return m_pQSink->Notify(m_pFilter, q);
    IPin* peer = GetConnected();
    if (peer == nullptr) return VFW_E_NOT_FOUND;
    ComHolder<IQualityControl> upstream;
    if (FAILED(peer->QueryInterface(IID_IQualityControl, upstream.OutVoid())))
        return VFW_E_NOT_FOUND;
    return upstream->Notify(m_pFilter, q);
}

HRESULT CBaseInputPin::CheckStreaming() {
    // The order decides which reason is reported: a pin that is both flushing and in error returns
    // S_FALSE, not VFW_E_RUNTIME_ERROR.
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Already decommitted when stopped; this only guards a pin broken while active.
        m_pAllocator->Decommit();
        m_pAllocator.reset();
    }
    return S_OK;
}
