// A source pin that delivers the samples it is handed one after another. While it has none it
// sleeps on the source's ready event and the thread's requests together, so that stopping
// never hangs on a source that has nothing to deliver yet and nothing waits for a time.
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
    // The next sample to deliver, without waiting; kWait when none is ready yet. The packet
    // stays the pin's own and valid until the next call.
    virtual Next NextSample(const InputPacket** packet) = 0;
    // Signalled when NextSample may have something after a kWait; a pin that never
    // answers kWait needs none.
    virtual HANDLE ReadyEvent() { return nullptr; }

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
