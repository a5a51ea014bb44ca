/*
 * Plays the part of a file writer at the end of a muxer's graph, without taking any samples. The
 * filter keeps the file name and one reference to the stream; its single pin reaches both the
 * stream and the end-of-stream counter through a pointer back to the filter. A muxer therefore
 * finds the stream by querying the pin, and the file name by querying the filter.
 */
#include "stream_sink_filter.h"

#include <cstring>

#include "platform/mediaguids.h"

namespace {
// {5E3C4A21-7D6B-4F0E-9A55-1B2C3D4E5F60}, a class of the tests only.
constexpr CLSID kStreamSinkClsid = {
    0x5E3C4A21, 0x7D6B, 0x4F0E, {0x9A, 0x55, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};
}  // namespace

// The back pointer is not counted. It stays valid because the filter creates the pin and deletes
// it in its own destructor.
class StreamSinkFilter::InputPin : public CBaseInputPin {
  public:
    InputPin(StreamSinkFilter* owner, HRESULT* phr)
        : CBaseInputPin("StreamSinkFilter input", owner, &owner->lock_, phr, WSTR("Input")),
          owner_(owner) {}

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The stream is looked up at the time of the query. Without one, the request goes to the
        // base class like that for any other interface.
        if (riid == IID_IStream && owner_->stream_ != nullptr)
            return GetInterface(owner_->stream_, ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        // Only the major type is compared, so every subtype of a stream is accepted.
        return *type->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP EndOfStream() override {
        // Just counts the call; the counter is atomic so that a test can read it while another
        // thread signals the end.
        ++owner_->endOfStreams_;
        return S_OK;
    }

  private:
    StreamSinkFilter* owner_;
};

StreamSinkFilter::StreamSinkFilter(IStream* stream, const WString& fileName)
    : CBaseFilter("StreamSinkFilter", nullptr, &lock_, kStreamSinkClsid),
      stream_(stream),
      fileName_(fileName) {
    if (stream_ != nullptr) stream_->AddRef();
    HRESULT hr = S_OK;
    pin_ = new InputPin(this, &hr);
}

StreamSinkFilter::~StreamSinkFilter() {
    // The pin goes first, since it reads stream_ through its owner.
    delete pin_;
    SafeRelease(&stream_);
}

STDMETHODIMP StreamSinkFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* StreamSinkFilter::GetPin(int n) {
    return n == 0 ? pin_ : nullptr;
}

IPin* StreamSinkFilter::Input() {
    return pin_;
}

STDMETHODIMP StreamSinkFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
    // A null name clears the stored one.
    fileName_ = name != nullptr ? WString(name) : WString();
    return S_OK;
}

STDMETHODIMP StreamSinkFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) {
    if (name == nullptr) return E_POINTER;
    // Room for the terminator is included: a two-character name takes three WCHARs. The caller
    // owns the block and frees it with CoTaskMemFree.
    const size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*name, fileName_.c_str(), bytes);
    if (type != nullptr) std::memset(type, 0, sizeof *type);
    return S_OK;
}
