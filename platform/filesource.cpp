/*
 * Serves the bytes of one file to a connected peer. Load opens a reader, settles the stream
 * subtype and hands both to the output pin; from then on the pin passes the IAsyncReader calls
 * straight to that reader. The pin's atomic reader pointer separates the two phases: while it is
 * null the pin offers no type, accepts none and answers reader calls with VFW_E_NOT_CONNECTED. So
 * Load has to come before any connection, and once a file name is stored a further Load is
 * refused.
 */
#include "platform/filesource.h"

#include <atomic>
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
        // SetFile took over the reference that CreateFileReader returned; this is where it is
        // given back.
        if (IAsyncReader* reader = Reader(); reader != nullptr) reader->Release();
    }

    // StockOutputPin and IAsyncReader both bring IUnknown methods. Sending them to StockPin gives
    // a peer that holds the IAsyncReader the same reference count as one that holds the IPin.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return StockPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return StockPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StockPin::Release(); }

    // The reader calls go to the file's reader, which serves concurrent reads. They take no
    // lock, as a real asynchronous source's reads do not: a peer reads while it connects,
    // with this filter's lock held by Connect, and may hand the reading to other threads.
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                  IMemAllocator** actual) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->RequestAllocator(preferred, props, actual)
                                 : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->Request(sample, user) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->WaitForNext(timeout, sample, user) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->SyncReadAligned(sample) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->SyncRead(position, length, buffer) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->Length(total, available) : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP BeginFlush() override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->BeginFlush() : VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP EndFlush() override {
        IAsyncReader* reader = Reader();
        return reader != nullptr ? reader->EndFlush() : VFW_E_NOT_CONNECTED;
    }

    // Set once by Load (under the filter lock), before the pin can connect; the reader
    // outlives every call.
    void SetFile(IAsyncReader* reader, const GUID& subtype) {
        // The subtype is written before the release store, so a thread that sees the reader
        // through the acquire load in Reader() also sees this subtype. OfferedTypes and Accepts
        // rely on that, as they read subtype_ without taking a lock here.
        subtype_ = subtype;
        reader_.store(reader, std::memory_order_release);
    }

    GUID Subtype() {
        // GetCurFile calls this with the filter lock already held, which works because the mutex
        // is recursive.
        std::lock_guard<std::recursive_mutex> guard(owner_->FilterLock());
        return subtype_;
    }

  protected:
    void* FindInterface(REFIID riid) override {
        // The result travels as void*, so the cast has to select the IAsyncReader base first; a
        // plain this would point at the start of the whole pin.
        return riid == IID_IAsyncReader ? static_cast<IAsyncReader*>(this) : nullptr;
    }
    std::vector<AM_MEDIA_TYPE> OfferedTypes() override {
        if (Reader() == nullptr) return {};
        AM_MEDIA_TYPE type;
        SetPlainMediaType(&type, MEDIATYPE_Stream, subtype_);
        return {type};
    }
    // The subtype must match exactly: when Load found none, only a type whose subtype is GUID_NULL
    // passes.
    bool Accepts(const AM_MEDIA_TYPE& type) override {
        return Reader() != nullptr && type.majortype == MEDIATYPE_Stream &&
               type.subtype == subtype_;
    }

  private:
    IAsyncReader* Reader() const { return reader_.load(std::memory_order_acquire); }

    std::atomic<IAsyncReader*> reader_{nullptr};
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
        // Nothing has been stored yet, so after a failed open Load may be called again.
        if (FAILED(hr)) return hr;
        GUID subtype = GUID_NULL;
        // A media type from the caller wins and the file is not probed; only its subtype is used,
        // since the pin labels its output MEDIATYPE_Stream anyway. Without one, a match under
        // another major type is dropped and the subtype stays GUID_NULL.
        if (pmt != nullptr) {
            subtype = pmt->subtype;
        } else if (std::optional<FileType> type = MatchFileType(reader);
                   type && type->major == MEDIATYPE_Stream) {
            subtype = type->subtype;
        }
        // The pin now owns the reader reference, hence no Release here.
        pin_.SetFile(reader, subtype);
        fileName_ = fileName;
        return S_OK;
    }

    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override {
        if (fileName == nullptr) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(FilterLock());
        *fileName = nullptr;
        if (fileName_.empty()) return E_FAIL;
        // One more character for the terminator: a name of 4 characters takes (4 + 1) * 2 = 10
        // bytes. The caller frees the block with CoTaskMemFree.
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
