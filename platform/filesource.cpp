#include "platform/filesource.h"

#include <cstring>

#include "platform/file_reader.h"
#include "platform/filetype.h"
#include "platform/ifilesourcefilter.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "platform/stockfilter.h"
#include "platform/stockmediatype.h"

namespace {

class SourcePin : public StockOutputPin, public IAsyncReader {
  public:
    explicit SourcePin(StockPinOwner* owner) : StockOutputPin(owner, u"Output", PINDIR_OUTPUT) {}
    ~SourcePin() override {
        if (reader_ != nullptr) reader_->Release();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return StockPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return StockPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StockPin::Release(); }

    // The reader calls go to the file's reader, which serves concurrent reads.
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override {
        return Reader() ? reader_->RequestAllocator(preferred, props, actual) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override {
        return Reader() ? reader_->Request(sample, user) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
        return Reader() ? reader_->WaitForNext(timeout, sample, user) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override {
        return Reader() ? reader_->SyncReadAligned(sample) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        return Reader() ? reader_->SyncRead(position, length, buffer) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
        return Reader() ? reader_->Length(total, available) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP BeginFlush() override {
        return Reader() ? reader_->BeginFlush() : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP EndFlush() override {
        return Reader() ? reader_->EndFlush() : VFW_E_NOT_CONNECTED;
    }

    // Set once by Load, before the pin can connect; the reader outlives every call.
    void SetFile(IAsyncReader* reader, const GUID& subtype) {
        reader_ = reader;
        subtype_ = subtype;
    }

    GUID Subtype() {
        std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
        return subtype_;
    }

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IAsyncReader ? static_cast<IAsyncReader*>(this) : nullptr;
    }
    std::vector<AM_MEDIA_TYPE> OfferedTypes() override {
        if (!Reader()) return {};
        AM_MEDIA_TYPE type;
        SetPlainMediaType(&type, MEDIATYPE_Stream, subtype_);
        return {type};
    }
    bool Accepts(const AM_MEDIA_TYPE& type) override {
        return Reader() && type.majortype == MEDIATYPE_Stream && type.subtype == subtype_;
    }

  private:
    bool Reader() {
        std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
        return reader_ != nullptr;
    }

    IAsyncReader* reader_ = nullptr;
    GUID subtype_ = GUID_NULL;
};

class FileSource : public StockFilter<IFileSourceFilter> {
  public:
    FileSource() : StockFilter(CLSID_AsyncReader), pin_(this) {}

    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* pmt) override {
        if (fileName == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(FilterLock());
        if (!fileName_.empty()) return E_UNEXPECTED;  // one file per source
        IAsyncReader* reader = nullptr;
        HRESULT hr = CreateFileReader(fileName, &reader);
        if (FAILED(hr)) return hr;
        GUID subtype = GUID_NULL;
        if (pmt != nullptr) {
            subtype = pmt->subtype;
        } else if (std::optional<FileType> type = MatchFileType(reader);
                   type && type->major == MEDIATYPE_Stream) {
            subtype = type->subtype;
        }
        pin_.SetFile(reader, subtype);
        fileName_ = fileName;
        return S_OK;
    }

    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override {
        if (fileName == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(FilterLock());
        *fileName = nullptr;
        if (fileName_.empty()) return E_FAIL;
        size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (*fileName == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*fileName, fileName_.c_str(), bytes);
        if (pmt != nullptr) SetPlainMediaType(pmt, MEDIATYPE_Stream, pin_.Subtype());
        return S_OK;
    }

  protected:
    StockPin* ThePin() override { return &pin_; }
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFileSourceFilter) return static_cast<IFileSourceFilter*>(this);
        return StockFilter::FindInterface(riid);
    }

  private:
    SourcePin pin_;
    WString fileName_;
};

}  // namespace

HRESULT CreateFileSource(REFIID riid, void** ppv) {
    return CreateComObject<FileSource>(riid, ppv);
}
