/*
 * Serves a byte source to a parser in the pull model: the downstream pin queries the output pin
 * for IAsyncReader and reads at its own pace. The filter owns the reader and the pin, and the pin
 * looks the reader up through its filter. Both Create overloads end in the same constructor, and
 * the reader is fixed from then on.
 */
#include "stream_source_filter.h"

#include <cstring>

#include "memory_async_reader.h"

class StreamSourceFilter::Pin : public CBasePin {
  public:
    Pin(StreamSourceFilter* source, HRESULT* phr)
        : CBasePin("StreamSourceFilter::Pin", source, &source->lock_, phr, u"Output",
                   PINDIR_OUTPUT),
          source_(source) {}

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        // The reader belongs to the filter, so it is handed out from there. It is a separate
        // object, and its reference count is not the pin's.
        if (riid == IID_IAsyncReader) return GetInterface(source_->reader_, ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        // S_FALSE is a success code, so a caller has to compare with S_OK; a FAILED test would let
        // a refused type through.
        return *type->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int index, CMediaType* type) override {
        if (index != 0) return VFW_S_NO_MORE_ITEMS;
        type->InitMediaType();
        type->SetType(&MEDIATYPE_Stream);
        // The null subtype names no particular container format.
        type->SetSubtype(&GUID_NULL);
        return S_OK;
    }
    // Pulled from, never pushes: nothing to flush.
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

  private:
    StreamSourceFilter* source_;
};

// The new reader arrives with one reference. The filter's constructor takes a second, so releasing
// the local one leaves the filter as its holder.
StreamSourceFilter* StreamSourceFilter::Create(std::vector<BYTE> bytes, std::u16string fileName) {
    IAsyncReader* reader = MemoryAsyncReader::Create(std::move(bytes));
    StreamSourceFilter* source = Create(reader, std::move(fileName));
    reader->Release();
    return source;
}

StreamSourceFilter* StreamSourceFilter::Create(IAsyncReader* reader, std::u16string fileName) {
    auto* source = new StreamSourceFilter(reader, std::move(fileName));
    // A new base-class object starts with a count of zero; this makes it one, which the caller
    // must release. The destructor is private, so Release is the way to dispose of the filter.
    source->AddRef();
    return source;
}

StreamSourceFilter::StreamSourceFilter(IAsyncReader* reader, std::u16string fileName)
    : CBaseFilter("StreamSourceFilter", nullptr, &lock_, GUID_NULL),
      reader_(reader),
      fileName_(std::move(fileName)) {
    // The reader is used without a check here and in the destructor, so it must not be null.
    reader_->AddRef();
    HRESULT hr = S_OK;
    pin_ = new Pin(this, &hr);
}

StreamSourceFilter::~StreamSourceFilter() {
    // The pin is deleted while the reader it refers to is still held.
    delete pin_;
    reader_->Release();
}

STDMETHODIMP StreamSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* StreamSourceFilter::GetPin(int n) {
    return n == 0 ? pin_ : nullptr;
}
IPin* StreamSourceFilter::Output() {
    return pin_;
}

// The content is set when the filter is created and can't be replaced by loading a file.
STDMETHODIMP StreamSourceFilter::Load(LPCOLESTR, const AM_MEDIA_TYPE*) {
    return E_NOTIMPL;
}

STDMETHODIMP StreamSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) {
    if (fileName == nullptr) return E_POINTER;
    // The size counts the terminator. Copying by sizeof(WCHAR) relies on WCHAR being as wide as
    // the char16_t of the stored name. The caller frees the block with CoTaskMemFree.
    const size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (*fileName == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*fileName, fileName_.c_str(), bytes);
    return S_OK;
}
