// A self-contained media sample that owns a copy of its bytes, so that the multiplexer never
// keeps an upstream filter's buffers while samples wait in queues and chunks.
#pragma once

#include <memory>

#include "mux/isampleparam.h"

class SamplePool;

class CBufferedMediaSample final : public ISampleParam {
  public:
    // A copy of the source's bytes, times and flags, handed out with one reference; null
    // when memory runs out. From `pool` (when given) it goes back there once released.
    static CBufferedMediaSample* CopyOf(IMediaSample* source, SamplePool* pool = nullptr);
    // An empty sample with a buffer of `size` bytes and no times, with one reference.
    static CBufferedMediaSample* WithBuffer(LONG size);

    CBufferedMediaSample(const CBufferedMediaSample&) = delete;
    CBufferedMediaSample& operator=(const CBufferedMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return bufferSize_; }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override { return syncPoint_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override { return actualLength_; }
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    STDMETHODIMP_(LONG_PTR) GetParam() override { return param_; }
    STDMETHODIMP SetParam(LONG_PTR param) override;

  private:
    friend class SamplePool;
    CBufferedMediaSample() = default;
    ~CBufferedMediaSample();
    // Room for `size` bytes (one more is allocated; none for 0): the buffer it has when that
    // is not much larger, else a new one. False when memory runs out.
    bool Allocate(LONG size);
    // Back to a sample without data, times or flags; the buffer stays.
    void Recycle();

    volatile LONG refCount_ = 0;
    std::shared_ptr<SamplePool> pool_;  // where the sample goes when released, if anywhere
    BYTE* buffer_ = nullptr;
    LONG_PTR param_ = 0;
    // Whether the sample carries times at all: a start of 0 without a stop is a time.
    bool timed_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    LONGLONG mediaStart_ = 0;
    LONGLONG mediaStop_ = 0;
    BOOL discontinuity_ = FALSE;
    BOOL preroll_ = FALSE;
    BOOL syncPoint_ = FALSE;
    LONG bufferSize_ = 0;
    LONG actualLength_ = 0;
};
