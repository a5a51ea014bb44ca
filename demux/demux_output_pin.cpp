/*
 * Negotiates one track's media type and buffers, then ties its delivery thread to the pin's active
 * state. The track's format supplies the types on offer and the handler that sizes the buffers, so
 * a type must be selected before DecideBufferSize can succeed. The thread shares `lateness` and
 * `position` with outside callers under pinLock.
 */
#include "demux/demux_output_pin.h"

#include "demux/encrypt_demuxer.h"

namespace {
// Enough buffers that downstream can hold a few frames while the thread reads ahead.
constexpr LONG kBufferCount = 30;
}  // namespace

DemuxOutputPin::DemuxOutputPin(std::shared_ptr<Demux::Movie> movie, Demux::Track* track,
                               CEncryptDemuxer* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseOutputPin("DemuxOutputPin", filter, lock, phr, name),
      movie(std::move(movie)),
      track(track),
      filter(filter) {}

// The body reads the pin's members: it must end before they go.
DemuxOutputPin::~DemuxOutputPin() {
    Stop();
}

STDMETHODIMP DemuxOutputPin::QueryInterface(REFIID riid, void** ppv) {
    return NonDelegatingQueryInterface(riid, ppv);
}
STDMETHODIMP_(ULONG) DemuxOutputPin::AddRef() {
    return NonDelegatingAddRef();
}
STDMETHODIMP_(ULONG) DemuxOutputPin::Release() {
    return NonDelegatingRelease();
}
// Names CUnknown to step past the base pin's own counting.
STDMETHODIMP_(ULONG) DemuxOutputPin::NonDelegatingAddRef() {
    return CUnknown::NonDelegatingAddRef();
}
STDMETHODIMP_(ULONG) DemuxOutputPin::NonDelegatingRelease() {
    return CUnknown::NonDelegatingRelease();
}

STDMETHODIMP DemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT DemuxOutputPin::GetMediaType(int index, CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    return track->Format().GetMediaType(type, index) ? S_OK : VFW_S_NO_MORE_ITEMS;
}

// A type must equal one of the offered types. S_FALSE is a refusal although it passes SUCCEEDED,
// so callers compare with S_OK.
HRESULT DemuxOutputPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    CMediaType candidate;
    for (int index = 0; track->Format().GetMediaType(&candidate, index); ++index) {
        if (candidate == *type) return S_OK;
    }
    return S_FALSE;
}

HRESULT DemuxOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return track->Format().SelectMediaType(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DemuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    Demux::FormatHandler* handler = track->Format().Handler();
    if (handler == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    // The handler may ask for more than the largest sample: CoreAACHandler turns 600 bytes into
    // 8192.
    const LONG size = handler->BufferSizeFor(track->Locator().LargestSize());
    // No sample fits a buffer of no bytes; the handler answers 0 or less for tables whose
    // largest size is unusable.
    if (size <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    request->cBuffers = kBufferCount;
    request->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

// The base goes first because it commits the allocator from which the thread takes its buffers.
HRESULT DemuxOutputPin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    return StartDelivery() ? hr : E_UNEXPECTED;
}

// Decommitting first releases a thread that waits for a buffer; then it can see the stop.
HRESULT DemuxOutputPin::Inactive() {
    HRESULT hr = CBaseOutputPin::Inactive();
    Stop();
    return hr;
}

// A thread whose body has returned still exists until Stop closes its handle, so a new run needs
// Stop first.
bool DemuxOutputPin::StartDelivery() {
    if (!IsConnected() || Exists()) return true;
    return Start();
}

// Delivery only ever raises `position`, so without this reset a seek backwards would keep
// reporting the old, later time.
void DemuxOutputPin::ResetPosition(REFERENCE_TIME start) {
    CAutoLock hold(&pinLock);
    position = start;
}

// Only stores the value; CatchUp reads it, for run-length video, before the next sample.
STDMETHODIMP DemuxOutputPin::Notify(IBaseFilter*, Quality q) {
    CAutoLock hold(&pinLock);
    lateness = q.Late;
    return S_OK;
}

// Reports the error to the filter graph but ends nothing: the calling thread code must return by
// itself, without sending end of stream.
void DemuxOutputPin::Abort(HRESULT error) {
    m_pFilter->NotifyEvent(EC_ERRORABORT, error, 0);
}
