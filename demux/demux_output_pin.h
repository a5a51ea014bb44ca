// One output pin of the demultiplexer: delivers one track from a thread of its own and
// answers IMediaSeeking, whose position requests move the segment of every pin.
#pragma once

#include <memory>

#include "baseclasses/baseoutputpin.h"
#include "demux/delivery_thread.h"
#include "demux/movie.h"
#include "demux/sample_look_ahead.h"
#include "platform/imediaseeking.h"

class CEncryptDemuxer;

class DemuxOutputPin : public CBaseOutputPin, public IMediaSeeking, public thread {
  public:
    // The pin keeps the movie alive for as long as it lives, since a downstream peer or
    // the application may hold the pin after the filter has moved on to another file.
    DemuxOutputPin(std::shared_ptr<Demux::Movie> movie, Demux::Track* track,
                   CEncryptDemuxer* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);
    ~DemuxOutputPin() override;

    // The pin counts its own references instead of delegating to the filter.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetMediaType(int index, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    STDMETHODIMP Notify(IBaseFilter* sender, Quality q) override;

    // Starts the delivery thread when the pin is connected and has none; false when a
    // thread was needed and could not be created.
    [[nodiscard]] bool StartDelivery();
    void StopDelivery() { Stop(); }
    // The position before the first sample of a new segment is delivered.
    void ResetPosition(REFERENCE_TIME start);

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* capabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* capabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* format) override;
    STDMETHODIMP QueryPreferredFormat(GUID* format) override;
    STDMETHODIMP GetTimeFormat(GUID* format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
    STDMETHODIMP SetTimeFormat(const GUID* format) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                   const GUID* sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                              DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  private:
    DWORD ThreadProc() override;
    // Delivers samples first..last of the segment; false when the thread must end
    // without end of stream.
    bool DeliverRange(const struct PlaybackSegment& segment, LONG first, LONG last);
    // For run-length video: skips ahead to a later key frame while downstream is late.
    LONG CatchUp(LONG sample, LONG last, double rate, bool* discontinuity);
    // How many samples from `first` lie back to back in the image from `offset`.
    LONG ContiguousRun(LONG first, LONG last, LONG fit, LONGLONG offset);
    // The next range of the image that delivery from sample *next to `last` reads, for
    // reading it ahead.
    bool NextReadRange(LONG* next, LONG last, Demux::ImageRange* range);
    // How many samples from `first` on lie back to back in the image from `offset`, for
    // reading them as one span; their bytes in *bytes.
    LONG AdjacentSamples(LONG first, LONG last, LONGLONG offset, LONGLONG* bytes);
    void Abort(HRESULT error);

    std::shared_ptr<Demux::Movie> movie;
    Demux::Track* track;
    CEncryptDemuxer* filter;
    CCritSec pinLock;
    REFERENCE_TIME lateness = 0;  // guarded by pinLock
    REFERENCE_TIME position = 0;  // media time of the last delivered sample; pinLock
};
