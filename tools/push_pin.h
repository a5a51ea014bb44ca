// A source pin that delivers samples it is handed one at a time, checking for the
// thread's stop request while it waits for the next one, so that stopping never hangs
// on a source that has nothing to deliver yet.
#pragma once

#include <atomic>
#include <chrono>

#include "baseclasses/source.h"
#include "tools/media/media_input.h"

class PushPin : public CSourceStream {
public:
    PushPin(CSource* filter, LPCWSTR name, const CMediaType& type, LONG bufferBytes, HRESULT* phr);

    // The earliest start and the latest stop delivered, for progress reports (100 ns);
    // First() is kNone before the first sample.
    static constexpr REFERENCE_TIME kNone = 0x7FFFFFFFFFFFFFFFLL;
    REFERENCE_TIME First() const { return first_.load(); }
    REFERENCE_TIME Delivered() const { return delivered_.load(); }
    // Ends the stream after the sample being delivered (Ctrl-C on generated content).
    void RequestEnd() { endRequested_ = true; }

protected:
    enum class Next { kSample, kWait, kEnd };
    // The next sample to deliver; kWait when none is ready within a short wait.
    virtual Next NextSample(InputPacket* packet) = 0;

    HRESULT GetMediaType(CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }  // delivery is the loop's
    HRESULT DoBufferProcessingLoop() override;

private:
    CMediaType type_;
    LONG bufferBytes_;
    std::atomic<REFERENCE_TIME> first_{kNone};
    std::atomic<REFERENCE_TIME> delivered_{0};
    std::atomic<bool> endRequested_{false};
};
