// A push source for graph tests and benchmarks: one output pin "Out" that delivers
// `count` samples of `bytes` bytes each, numbered in their first byte, with times of
// `duration` 100-ns units back to back, then ends the stream. A hook may hold or fail
// a sample by number.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>

#include "baseclasses/source.h"
#include "platform/mediaguids.h"

inline constexpr CLSID kCountingSourceClsid = {0x7A1E00F1, 0x0F1, 0x0F1, {1, 2, 3, 4, 5, 6, 7, 8}};

class CountingStream : public CSourceStream {
  public:
    // Called before each sample is filled; a result other than S_OK is FillBuffer's.
    using Hook = std::function<HRESULT(LONGLONG index)>;

    CountingStream(CSource* filter, HRESULT* phr, LONGLONG count, LONG bytes,
                   REFERENCE_TIME duration)
        : CSourceStream("Counting stream", phr, filter, u"Out"),
          count_(count),
          bytes_(bytes),
          duration_(duration) {}

    void SetHook(Hook hook) { hook_ = std::move(hook); }
    LONGLONG Delivered() const { return next_; }

  protected:
    HRESULT GetMediaType(CMediaType* type) override {
        type->InitMediaType();
        type->SetType(&MEDIATYPE_Stream);
        type->SetSubtype(&MEDIASUBTYPE_NULL);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES wanted{4, bytes_, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(&wanted, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < bytes_ ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        if (next_ >= count_) return S_FALSE;
        if (hook_) {
            HRESULT hr = hook_(next_);
            if (hr != S_OK) return hr;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, 0, static_cast<size_t>(bytes_));
        data[0] = static_cast<BYTE>(next_.load());
        sample->SetActualDataLength(bytes_);
        REFERENCE_TIME start = next_.load() * duration_;
        REFERENCE_TIME stop = start + duration_;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++next_;
        return S_OK;
    }

  private:
    LONGLONG count_;
    LONG bytes_;
    REFERENCE_TIME duration_;
    std::atomic<LONGLONG> next_{0};  // read by the test while the stream thread counts
    Hook hook_;
};

class CountingSource : public CSource {
  public:
    CountingSource(LONGLONG count, LONG bytes, REFERENCE_TIME duration, HRESULT* phr)
        : CSource("Counting source", nullptr, kCountingSourceClsid, phr) {
        stream_ = new CountingStream(this, phr, count, bytes, duration);
    }
    CountingStream* Stream() { return stream_; }

  private:
    CountingStream* stream_;  // owned through the pin list of CSource
};
