// An IMediaSample over a buffer of fixed size, for filling by format handlers in tests.
#pragma once

#include <vector>

#include "platform/hresult.h"
#include "platform/imediasample.h"

// Gives a format handler a buffer to fill and lets the test look at the result through public
// fields. Only the buffer and the actual length carry state; the other properties are fixed
// answers, so whatever a handler sets there is dropped.
class TestMediaSample : public IMediaSample {
  public:
    explicit TestMediaSample(LONG size) : buffer(static_cast<size_t>(size)) {}

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is constant and Release never destroys the object. Its lifetime is that of the
    // test's own variable, which must outlive every user of the pointer.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override {
        *ppBuffer = buffer.data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(buffer.size()); }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    // Accepted but not kept: IsSyncPoint still answers S_FALSE after this.
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return actualLength; }
    // Stored as given, without comparing it to the buffer size, so a test can check exactly what
    // the handler reported.
    STDMETHODIMP SetActualDataLength(LONG length) override {
        actualLength = length;
        return S_OK;
    }
    // S_FALSE with a null type is the DirectShow way of saying that the format has not changed
    // since the last sample.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

    // The first n bytes placed in the buffer.
    std::vector<BYTE> Bytes(LONG n) const { return {buffer.begin(), buffer.begin() + n}; }

    // Sized once by the constructor; resizing it would invalidate pointers already given out by
    // GetPointer.
    std::vector<BYTE> buffer;
    LONG actualLength = 0;
};
