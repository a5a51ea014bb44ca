// A filter with pins built on the base classes, for tests of the base classes and of code that
// talks to pins: a source pin that offers and accepts a list of types and pushes samples, and a
// sink pin that records what it receives and can be told to block inside Receive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baseclasses/baseinputpin.h"
#include "baseclasses/baseoutputpin.h"

// Calls that the test pins saw, in order, as "pin:call" strings, shared by all pins of a test.
class CallLog {
  public:
    void Add(const std::string& entry);
    std::vector<std::string> Entries();

  private:
    CCritSec lock_;
    std::vector<std::string> entries_;
};

class TestFilter : public CBaseFilter {
  public:
    TestFilter();
    ~TestFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // The filter owns the pin; the pin version moves.
    void AddPin(CBasePin* pin);
    CCritSec* Lock() { return &lock_; }
    FILTER_STATE State() const { return m_State; }

  private:
    CCritSec lock_;
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

class TestSourcePin : public CBaseOutputPin {
  public:
    TestSourcePin(TestFilter* filter, LPCWSTR name, std::vector<CMediaType> offered, CallLog* log);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Types accepted beyond the offered ones.
    std::vector<CMediaType> alsoAccepted;
    // Returned by Active instead of committing the allocator, when a failure.
    HRESULT activeResult = S_OK;
    LONG buffers = 2;
    LONG bufferSize = 64;
    const CMediaType& Type() const { return m_mt; }
    IMemAllocator* Allocator() const { return m_pAllocator.get(); }

  private:
    std::vector<CMediaType> offered_;
    CallLog* log_;
    std::string name_;
};

class TestSinkPin : public CBaseInputPin {
  public:
    TestSinkPin(TestFilter* filter, LPCWSTR name, std::vector<CMediaType> accepted, CallLog* log);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Records the sample's bytes and start time; while blocking is on, waits inside Receive
    // (after announcing it through `entered`) until BeginFlush or Unblock.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    // Fails with allocatorResult when that is a failure, as a pin without an allocator does.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP BeginFlush() override;

    void BlockInReceive() { blocking_ = true; }
    void Unblock() { release_.Set(); }
    CAMEvent entered;

    struct Received {
        std::vector<BYTE> bytes;
        REFERENCE_TIME start;
        DWORD flags;
    };
    std::vector<Received> Samples();
    // Types offered to a connecting pin, tried before the connector's own.
    std::vector<CMediaType> offered;
    HRESULT completeResult = S_OK;
    HRESULT allocatorResult = S_OK;
    const CMediaType& Type() const { return m_mt; }
    // The allocator the upstream pin announced.
    IMemAllocator* Allocator() const { return m_pAllocator.get(); }

  private:
    std::vector<CMediaType> accepted_;
    CallLog* log_;
    std::string name_;
    std::atomic<bool> blocking_{false};
    CAMEvent release_{TRUE};
    CCritSec samplesLock_;
    std::vector<Received> samples_;
};

// A fully specified media type of the given major type and subtype, with no format block.
CMediaType TestType(const GUID& major, const GUID& sub);
