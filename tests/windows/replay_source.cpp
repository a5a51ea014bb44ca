/*
 * Feeds recorded samples back into a filter graph as a live source would. Create makes one pin per
 * recorded stream, and each pin's base-class thread calls FillBuffer for one sample after another
 * until the recording is used up. The pins read the caller's streams in place, so those must
 * neither change nor go away while the source exists.
 */
#include "tests/windows/replay_source.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/wstring.h"

namespace {

constexpr GUID kReplaySourceClsid = {
    0x5D1C2E7A, 0x3B64, 0x4F0E, {0x9A, 0x21, 0x6C, 0x8E, 0x44, 0x17, 0xB2, 0x03}};

class ReplayPin : public CSourceStream {
  public:
    ReplayPin(CSource* filter, const WString& name, const RecordedStream& stream, HRESULT* phr)
        : CSourceStream("ReplayPin", phr, filter, name.c_str()), stream_(stream) {}

  protected:
    HRESULT GetMediaType(CMediaType* type) override {
        *type = stream_.type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // Buffers are sized for the largest sample, as FillBuffer copies each one whole: samples
        // of 10, 300 and 20 bytes ask for 300. Starting at 1 avoids a zero size for a stream
        // without data.
        size_t largest = 1;
        for (const DeliveredSample& s : stream_.samples)
            largest = std::max(largest, s.bytes.size());
        request->cBuffers = std::max<LONG>(request->cBuffers, 4);
        request->cbBuffer = static_cast<LONG>(largest);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may succeed and still grant less than was asked.
        return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // S_FALSE makes the base class send the end of the stream. The position isn't reset, so a
        // pin replays its recording once.
        if (next_ >= stream_.samples.size()) return S_FALSE;
        const DeliveredSample& s = stream_.samples[next_++];
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, s.bytes.data(), s.bytes.size());
        sample->SetActualDataLength(static_cast<LONG>(s.bytes.size()));
        REFERENCE_TIME start = s.start;
        REFERENCE_TIME stop = s.stop;
        // A null pointer marks a time as not set, so a sample recorded without a stop time is
        // replayed without one.
        sample->SetTime((s.flags & AM_SAMPLE_TIMEVALID) != 0 ? &start : nullptr,
                        (s.flags & AM_SAMPLE_STOPVALID) != 0 ? &stop : nullptr);
        sample->SetSyncPoint((s.flags & AM_SAMPLE_SPLICEPOINT) != 0);
        sample->SetDiscontinuity((s.flags & AM_SAMPLE_DATADISCONTINUITY) != 0);
        sample->SetPreroll((s.flags & AM_SAMPLE_PREROLL) != 0);
        return S_OK;
    }

  private:
    const RecordedStream& stream_;
    size_t next_ = 0;
};

}  // namespace

ReplaySource::ReplaySource(HRESULT* phr)
    : CSource("ReplaySource", nullptr, kReplaySourceClsid, phr) {}

ReplaySource* ReplaySource::Create(const std::vector<RecordedStream>& streams) {
    HRESULT hr = S_OK;
    auto* source = new ReplaySource(&hr);
    source->NonDelegatingAddRef();
    for (size_t i = 0; i < streams.size(); ++i) {
        // The pin adds itself to the source, which deletes it.
        new ReplayPin(source, Utf8ToWide("Stream " + std::to_string(i + 1)), streams[i], &hr);
    }
    return source;
}
