/*
 * Provides a filter with scriptable pins for exercising connection, activation, streaming and
 * flushing. Each override adds logging or a preset failure and otherwise hands over to the base
 * class, so the real base-class behaviour stays under test. The pins use their filter's lock,
 * while the call log and the recorded samples have locks of their own, since streaming and test
 * threads may touch them at once.
 */
#include "test_pins.h"

#include <cstring>

#include "platform/evcode.h"
#include "platform/mediaguids.h"

namespace {

// Test-only class identifier.
constexpr CLSID kTestFilterClsid = {0x7E57F11E, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

}  // namespace

void CallLog::Add(const std::string& entry) {
    CAutoLock lock(&lock_);
    entries_.push_back(entry);
}

// Returns a copy, so the test can inspect it while pins go on logging.
std::vector<std::string> CallLog::Entries() {
    CAutoLock lock(&lock_);
    return entries_;
}

CMediaType TestType(const GUID& major, const GUID& sub) {
    CMediaType type(&major);
    type.SetSubtype(&sub);
    type.SetFormatType(&FORMAT_None);
    return type;
}

TestFilter::TestFilter() : CBaseFilter("TestFilter", nullptr, &lock_, kTestFilterClsid) {}

TestFilter::~TestFilter() = default;

int TestFilter::GetPinCount() {
    return static_cast<int>(pins_.size());
}

CBasePin* TestFilter::GetPin(int n) {
    return n >= 0 && n < GetPinCount() ? pins_[static_cast<size_t>(n)].get() : nullptr;
}

// Moving the pin version tells existing pin enumerators that their view is out of date.
void TestFilter::AddPin(CBasePin* pin) {
    CAutoLock lock(&lock_);
    pins_.emplace_back(pin);
    IncrementPinVersion();
}

TestSourcePin::TestSourcePin(TestFilter* filter, LPCWSTR name, std::vector<CMediaType> offered,
                             CallLog* log)
    : CBaseOutputPin("TestSourcePin", filter, filter->Lock(), nullptr, name),
      offered_(std::move(offered)),
      log_(log),
      name_(WideToUtf8(name)) {}

// Types in alsoAccepted pass here but are not listed by GetMediaType, so a connection can use them
// only if the other side proposes them.
HRESULT TestSourcePin::CheckMediaType(const CMediaType* pmt) {
    for (const auto* list : {&offered_, &alsoAccepted}) {
        for (const CMediaType& type : *list) {
            if (type == *pmt) return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT TestSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= offered_.size()) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(offered_[static_cast<size_t>(iPosition)]);
}

// Replaces whatever the downstream pin asked for with the test's own numbers.
HRESULT TestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = buffers;
    request->cbBuffer = bufferSize;
    ALLOCATOR_PROPERTIES actual;
    return pAlloc->SetProperties(request, &actual);
}

HRESULT TestSourcePin::Active() {
    // Logged before the preset failure is looked at, so a refused activation shows up in the log
    // too.
    log_->Add(name_ + ":Active");
    if (FAILED(activeResult)) return activeResult;
    return CBaseOutputPin::Active();
}

HRESULT TestSourcePin::Inactive() {
    log_->Add(name_ + ":Inactive");
    return CBaseOutputPin::Inactive();
}

TestSinkPin::TestSinkPin(TestFilter* filter, LPCWSTR name, std::vector<CMediaType> accepted,
                         CallLog* log)
    : CBaseInputPin("TestSinkPin", filter, filter->Lock(), nullptr, name),
      accepted_(std::move(accepted)),
      log_(log),
      name_(WideToUtf8(name)) {}

HRESULT TestSinkPin::CheckMediaType(const CMediaType* pmt) {
    for (const CMediaType& type : accepted_) {
        if (type == *pmt) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Reads the public list, which is separate from accepted_: a test can make the pin propose a type
// it would itself refuse.
HRESULT TestSinkPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= offered.size()) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(offered[static_cast<size_t>(iPosition)]);
}

HRESULT TestSinkPin::CompleteConnect(IPin* pReceivePin) {
    // A preset failure returns before the base class has taken part in completing the connection.
    if (FAILED(completeResult)) return completeResult;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT TestSinkPin::Active() {
    log_->Add(name_ + ":Active");
    return CBaseInputPin::Active();
}

HRESULT TestSinkPin::Inactive() {
    log_->Add(name_ + ":Inactive");
    return CBaseInputPin::Inactive();
}

STDMETHODIMP TestSinkPin::Receive(IMediaSample* pSample) {
    // The base class checks the pin's state and fills m_SampleProps, which is read below. Any
    // result but S_OK, including S_FALSE during a flush, means the sample is not recorded.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    if (blocking_) {
        // Announced before waiting, so a test that has seen `entered` knows the thread has got
        // this far. release_ is a manual-reset event: once set by Unblock or BeginFlush it stays
        // set, and later calls pass straight through.
        entered.Set();
        release_.Wait();
        // Tells a wake-up by a flush from one by Unblock: the flushed sample is dropped, the
        // unblocked one recorded.
        if (IsFlushing()) return S_FALSE;
    }
    Received received;
    // The bytes are copied, since the buffer goes back to the allocator for reuse once the sample
    // is released.
    received.bytes.assign(m_SampleProps.pbBuffer, m_SampleProps.pbBuffer + m_SampleProps.lActual);
    received.start = m_SampleProps.tStart;
    received.flags = m_SampleProps.dwSampleFlags;
    CAutoLock lock(&samplesLock_);
    samples_.push_back(std::move(received));
    return S_OK;
}

STDMETHODIMP TestSinkPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    log_->Add(name_ + ":EndOfStream");
    // Reports completion to the filter graph as a renderer does, once the base class has accepted
    // the end of the stream.
    return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

STDMETHODIMP TestSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (FAILED(allocatorResult)) return allocatorResult;
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP TestSinkPin::BeginFlush() {
    // The base class must enter the flushing state before the event is set; a thread woken earlier
    // could find IsFlushing false and record its sample.
    HRESULT hr = CBaseInputPin::BeginFlush();
    // A flush must free a streaming thread that waits inside Receive.
    release_.Set();
    return hr;
}

std::vector<TestSinkPin::Received> TestSinkPin::Samples() {
    CAutoLock lock(&samplesLock_);
    return samples_;
}
