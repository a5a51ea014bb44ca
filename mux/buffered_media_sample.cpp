/*
 * Builds media samples whose bytes lie in a buffer of their own and serves them through COM.
 * CopyOf takes over a source's data, flags, times and parameter; WithBuffer gives an empty sample
 * to fill. When the last reference goes, Release hands the sample to its pool, buffer included, or
 * deletes it, and Allocate decides whether a later copy can use that buffer again. Only the
 * reference count is changed atomically, so the other fields need a single user at a time.
 */
#include "mux/buffered_media_sample.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mux/sample_pool.h"
#include "platform/com_holder.h"
#include "platform/synch.h"

namespace {
// A kept buffer serves a copy as long as it is at most twice the data and this much more.
constexpr LONG kReuseSlack = 4096;
}  // namespace

CBufferedMediaSample* CBufferedMediaSample::CopyOf(IMediaSample* source, SamplePool* pool) {
    ComHolder<CBufferedMediaSample> copy =
        ShareReference(pool != nullptr ? pool->Take() : new (std::nothrow) CBufferedMediaSample());
    if (copy == nullptr) return nullptr;
    BYTE* data = nullptr;
    // The copy holds the data, not the source's buffer: a 20 KB frame from a 4 MiB buffer
    // costs 20 KB while it waits. Never trust the source's length beyond its own buffer.
    LONG length = std::clamp<LONG>(source->GetActualDataLength(), 0, source->GetSize());
    // A source that gives no pointer still yields a copy, without data but with its flags and
    // times.
    if (length > 0 && (FAILED(source->GetPointer(&data)) || data == nullptr)) length = 0;
    if (!copy->Allocate(length)) return nullptr;
    if (length > 0) {
        std::memcpy(copy->buffer_, data, static_cast<size_t>(length));
        copy->actualLength_ = length;
    }
    copy->discontinuity_ = source->IsDiscontinuity() != S_FALSE;
    copy->preroll_ = source->IsPreroll() != S_FALSE;
    copy->syncPoint_ = source->IsSyncPoint() != S_FALSE;

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT hr = source->GetTime(&start, &stop);
    if (SUCCEEDED(hr)) {
        copy->timed_ = true;
        copy->start_ = start;
        // Without a stop time, the value GetTime left in stop is ignored and the start serves for
        // both.
        copy->stop_ = hr == VFW_S_NO_STOP_TIME ? start : stop;
    }
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    // On failure both media times stay 0, and equal values are what GetMediaTime reports as not
    // set.
    if (SUCCEEDED(source->GetMediaTime(&mediaStart, &mediaStop))) {
        copy->mediaStart_ = mediaStart;
        copy->mediaStop_ = mediaStop;
    }
    ComHolder<ISampleParam> param;
    if (SUCCEEDED(source->QueryInterface(IID_ISampleParam, param.OutVoid())))
        copy->param_ = param->GetParam();
    return copy.release();
}

// No pool is attached, so the last Release deletes the sample. Its data length stays 0 until
// SetActualDataLength is called.
CBufferedMediaSample* CBufferedMediaSample::WithBuffer(LONG size) {
    ComHolder<CBufferedMediaSample> sample =
        ShareReference(new (std::nothrow) CBufferedMediaSample());
    if (sample == nullptr || !sample->Allocate(size)) return nullptr;
    return sample.release();
}

bool CBufferedMediaSample::Allocate(LONG size) {
    size = std::max<LONG>(size, 0);
    // A 10000-byte buffer serves 3000 bytes, as 7000 spare is within 3000 + 4096, but not 2900,
    // where 7100 exceeds 6996.
    if (buffer_ != nullptr && bufferSize_ >= size && bufferSize_ - size <= size + kReuseSlack)
        return true;
    // The old bytes are not carried over. Pointer and size are cleared before the new allocation,
    // so a failure leaves a valid sample without a buffer.
    CoTaskMemFree(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
    if (size == 0) return true;
    // The cast comes before the addition, so the extra byte cannot overflow a LONG. bufferSize_
    // leaves that byte out.
    buffer_ = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(size) + 1));
    if (buffer_ == nullptr) return false;
    bufferSize_ = size;
    return true;
}

// CopyOf sets length, times and parameter only when the source supplies them, so values left here
// would show up in the next copy.
void CBufferedMediaSample::Recycle() {
    refCount_ = 0;
    param_ = 0;
    timed_ = false;
    start_ = stop_ = 0;
    mediaStart_ = mediaStop_ = 0;
    discontinuity_ = preroll_ = syncPoint_ = FALSE;
    actualLength_ = 0;
}

CBufferedMediaSample::~CBufferedMediaSample() {
    CoTaskMemFree(buffer_);
}

STDMETHODIMP CBufferedMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    // One pointer serves all three interfaces because ISampleParam derives from IMediaSample in a
    // single line.
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_ISampleParam) {
        *ppv = static_cast<ISampleParam*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CBufferedMediaSample::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CBufferedMediaSample::Release() {
    // The count is held in a local because the sample may no longer exist when it is returned.
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) {
        if (pool_ != nullptr) {
            // The pool may go with this last reference to it, and this sample with it.
            std::shared_ptr<SamplePool> pool = std::move(pool_);
            // The move has emptied pool_, so the sample handed over does not keep the pool alive.
            pool->Give(this);
        } else {
            delete this;
        }
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP CBufferedMediaSample::GetPointer(BYTE** ppBuffer) {
    // A sample without a buffer gives a null pointer and still S_OK.
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = buffer_;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
    HRESULT hr = S_OK;
    // The corrected stop is stored: 500 to 400 becomes 500 to 501. Equal times pass unchanged.
    if (stop_ < start_) {
        stop_ = start_ + 1;
        hr = VFW_S_NO_STOP_TIME;
    }
    *pTimeStart = start_;
    *pTimeEnd = stop_;
    return hr;
}

STDMETHODIMP CBufferedMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // As IMediaSample::SetTime: no start clears the times, no stop leaves only a start.
    timed_ = pTimeStart != nullptr;
    // The old start and stop remain in their fields, but GetTime does not give them out while
    // timed_ is false.
    if (!timed_) return S_OK;
    start_ = *pTimeStart;
    stop_ = pTimeEnd != nullptr ? *pTimeEnd : start_;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    syncPoint_ = bIsSyncPoint;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::SetPreroll(BOOL bIsPreroll) {
    preroll_ = bIsPreroll;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::SetActualDataLength(LONG length) {
    // Bounded by the size asked of Allocate, so without a buffer only 0 is accepted.
    if (length < 0 || length > bufferSize_) return E_INVALIDARG;
    actualLength_ = length;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::GetMediaType(AM_MEDIA_TYPE**) {
    return E_NOTIMPL;
}
STDMETHODIMP CBufferedMediaSample::SetMediaType(AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

STDMETHODIMP CBufferedMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    discontinuity_ = bDiscontinuity;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (mediaStart_ == mediaStop_) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = mediaStart_;
    *pTimeEnd = mediaStop_;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    // A null pointer leaves that end as it was, whereas a null start in SetTime clears the times.
    if (pTimeStart != nullptr) mediaStart_ = *pTimeStart;
    if (pTimeEnd != nullptr) mediaStop_ = *pTimeEnd;
    return S_OK;
}

STDMETHODIMP CBufferedMediaSample::SetParam(LONG_PTR param) {
    param_ = param;
    return S_OK;
}
