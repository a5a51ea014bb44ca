// The smallest transform: a filter that inverts every byte of its samples, taking and giving
// one media type, for tests of the transform base classes. It logs its streaming calls.
#pragma once

#include <atomic>
#include <vector>

#include "baseclasses/transformfilter.h"
#include "test_pins.h"

class ByteInverter : public CTransformFilter {
  public:
    ByteInverter(CMediaType type, CallLog* log);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    IPin* Input() { return GetPin(0); }
    IPin* Output() { return GetPin(1); }

    LONG buffers = 1;
    // Samples whose first byte is this are dropped (Transform answers S_FALSE).
    BYTE dropMarker = 0xEE;
    // A Receive is running; StopStreaming records whether it still was.
    std::atomic<bool> receiving{false};
    std::atomic<bool> stoppedDuringReceive{false};

  private:
    CMediaType type_;
    CallLog* log_;
};
