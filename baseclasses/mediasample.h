// CMediaSample: the sample of a CBaseAllocator, over a buffer the allocator owns. When its last
// reference goes its properties are cleared and it returns to the allocator's free list.
#pragma once

#include <atomic>

#include "platform/imediasample2.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
  public:
    CMediaSample(const char* pName, CBaseAllocator* pAllocator, HRESULT* phr,
                 BYTE* pBuffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Points the sample at another buffer; E_POINTER for a null buffer, E_INVALIDARG for a
    // negative length.
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // S_OK with both times; VFW_S_NO_STOP_TIME with a start only (the stop reads start + 1);
    // VFW_E_SAMPLE_TIME_NOT_SET without times.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // A null start clears both times; a null end keeps only the start.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW beyond the buffer's size; E_INVALIDARG when negative.
    STDMETHODIMP SetActualDataLength(LONG length) override;
    // S_FALSE (and null) when the type did not change; a task-allocated copy otherwise.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2: any prefix of AM_SAMPLE2_PROPERTIES, up to its full size.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

  protected:
    friend class CBaseAllocator;

    // AM_SAMPLE_* bits, plus this one for media times, which AM_SAMPLE2_PROPERTIES lacks.
    static constexpr DWORD Sample_MediaTimeValid = 0x20;

    DWORD m_dwFlags;
    DWORD m_dwTypeSpecificFlags;
    BYTE* m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE* m_pMediaType;
    DWORD m_dwStreamId;
    std::atomic<LONG> m_cRef;
};
