/*
 * Writes the data of an upstream peer to a named file, either through the pin's IStream or from
 * samples pushed into IMemInputPin. Both routes end in WithFile, which holds the pin's file lock
 * and opens the file on first use; SetFileName only stores the name until then. A pushed sample
 * carries its own byte position, so samples may arrive in any order. Naming a file or destroying
 * the pin closes the open stream.
 */
#include "platform/filewriter.h"

#include <cstring>

#include "platform/file_stream.h"
#include "platform/ifilesinkfilter.h"
#include "platform/imeminputpin.h"
#include "platform/mediaguids.h"
#include "platform/stockclasses.h"
#include "platform/stockfilter.h"
#include "platform/stockmediatype.h"

namespace {

// Besides IStream the pin takes pushed samples (IMemInputPin), each written at the byte offset
// that its start time gives, as the platform's file writer does; an output pin built on the
// base classes connects only to a pin with that transport.
class WriterPin : public StockInputPin, public IStream, public IMemInputPin {
  public:
    explicit WriterPin(StockPinOwner* owner) : StockInputPin(owner, u"in", PINDIR_INPUT) {}
    ~WriterPin() override { Close(); }

    // Three bases bring IUnknown methods; sending them to StockPin gives the pin one reference
    // count, whichever interface the peer holds.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return StockPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return StockPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StockPin::Release(); }

    // This and the stream calls below work on the one shared stream and its cursor. They don't
    // look at the filter's state, so a peer can still write after the graph has stopped.
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
        return WithFile([&](IStream* s) { return s->Read(pv, cb, read); });
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override {
        return WithFile([&](IStream* s) { return s->Write(pv, cb, written); });
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return WithFile([&](IStream* s) { return s->Seek(move, origin, position); });
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
        return WithFile([&](IStream* s) { return s->SetSize(size); });
    }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override {
        return WithFile([&](IStream* s) { return s->CopyTo(target, cb, read, written); });
    }
    STDMETHODIMP Commit(DWORD flags) override {
        return WithFile([&](IStream* s) { return s->Commit(flags); });
    }
    STDMETHODIMP Revert() override {
        return WithFile([&](IStream* s) { return s->Revert(); });
    }
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
        return WithFile([&](IStream* s) { return s->LockRegion(offset, cb, type); });
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
        return WithFile([&](IStream* s) { return s->UnlockRegion(offset, cb, type); });
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override {
        return WithFile([&](IStream* s) { return s->Stat(stat, flags); });
    }
    // One cursor per file: a clone would share it, which IStream clones must not.
    STDMETHODIMP Clone(IStream** out) override {
        if (out != nullptr) *out = nullptr;
        return E_NOTIMPL;
    }

    // IMemInputPin. The pin has no allocator of its own: the upstream pin brings one.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    // The allocator is not kept, because Receive needs nothing but the sample's own pointer; only
    // null is refused.
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        return allocator == nullptr ? E_POINTER : S_OK;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        if (sample == nullptr) return E_POINTER;
        // Pushed samples are refused while stopped but written both paused and running.
        if (owner_->CurrentState() == State_Stopped) return VFW_E_WRONG_STATE;
        REFERENCE_TIME start = 0, stop = 0;
        HRESULT hr = sample->GetTime(&start, &stop);
        if (FAILED(hr)) return hr;
        // The start time is used as a byte offset, so a negative one has no place in the file. A
        // sample with start 188 and 188 bytes of data fills bytes 188 to 375.
        if (start < 0) return E_INVALIDARG;
        BYTE* data = nullptr;
        hr = sample->GetPointer(&data);
        if (FAILED(hr)) return hr;
        LONG length = sample->GetActualDataLength();
        if (length < 0) return E_INVALIDARG;
        // Seek and Write share one WithFile call, and so one hold of the file lock. In two calls,
        // another thread could move the shared cursor in between and the data would land
        // elsewhere.
        return WithFile([&](IStream* s) {
            LARGE_INTEGER offset;
            offset.QuadPart = start;
            HRESULT result = s->Seek(offset, STREAM_SEEK_SET, nullptr);
            if (FAILED(result)) return result;
            ULONG written = 0;
            result = s->Write(data, static_cast<ULONG>(length), &written);
            // A short write that reports success is turned into an error, so the upstream pin
            // learns that part of the sample is missing from the file.
            if (SUCCEEDED(result) && written != static_cast<ULONG>(length))
                result = STG_E_MEDIUMFULL;
            return result;
        });
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override {
        if (samples == nullptr || processed == nullptr) return E_POINTER;
        HRESULT hr = S_OK;
        // The count goes up only after a sample was taken: when the third of five fails,
        // *processed is 2. Any result other than S_OK ends the loop and is returned.
        for (*processed = 0; *processed < count; ++*processed) {
            hr = Receive(samples[*processed]);
            if (hr != S_OK) break;
        }
        return hr;
    }
    // Writes go to the file on the caller's thread.
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    // Names the file for the next opening; the file open so far is closed.
    void SetFile(const WString& name) {
        std::lock_guard<std::mutex> guard(fileLock_);
        // Closing makes the next WithFile call open a file again. That holds for the same name
        // too, and since opening uses STGM_CREATE, what was written before is then cut off.
        CloseLocked();
        fileName_ = name;
    }
    WString FileName() {
        std::lock_guard<std::mutex> guard(fileLock_);
        return fileName_;
    }
    void Close() {
        std::lock_guard<std::mutex> guard(fileLock_);
        CloseLocked();
    }

  protected:
    void* FindInterface(REFIID riid) override {
        // IStream derives from ISequentialStream, so one pointer serves both.
        if (riid == IID_IStream || riid == IID_ISequentialStream)
            return static_cast<IStream*>(this);
        if (riid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
        return nullptr;
    }
    std::vector<AM_MEDIA_TYPE> OfferedTypes() override {
        AM_MEDIA_TYPE type;
        SetPlainMediaType(&type, MEDIATYPE_Stream, GUID_NULL);
        return {type};
    }
    // Only the major type counts; the peer may bring any subtype.
    bool Accepts(const AM_MEDIA_TYPE& type) override { return type.majortype == MEDIATYPE_Stream; }

  private:
    template <class F>
    HRESULT WithFile(F call) {
        // The lock stays held while call runs. It is not recursive, so call must not come back
        // into a method of this pin that takes fileLock_.
        std::lock_guard<std::mutex> guard(fileLock_);
        if (stream_ == nullptr) {
            if (fileName_.empty()) return E_UNEXPECTED;  // no file named yet
            // Opening waits until data is really exchanged, so naming a file doesn't by itself
            // create or truncate it.
            HRESULT hr = SHCreateStreamOnFileEx(fileName_.c_str(), STGM_READWRITE | STGM_CREATE,
                                                FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream_);
            if (FAILED(hr)) return hr;
        }
        return call(stream_);
    }
    // The caller must hold fileLock_. The null pointer left behind is what tells WithFile to open
    // again.
    void CloseLocked() {
        if (stream_ != nullptr) stream_->Release();
        stream_ = nullptr;
    }

    std::mutex fileLock_;
    WString fileName_;
    IStream* stream_ = nullptr;
};

class FileWriter : public StockFilter<IFileSinkFilter> {
  public:
    FileWriter() : StockFilter(CLSID_FileWriter), pin_(this) {}

    STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (fileName == nullptr) return E_POINTER;
        if (*fileName == 0) return E_INVALIDARG;
        // Nothing is opened here, so a path that cannot be created shows up as an error from the
        // first stream call or sample, not from SetFileName.
        pin_.SetFile(fileName);
        return S_OK;
    }

    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override {
        if (fileName == nullptr) return E_POINTER;
        *fileName = nullptr;
        // A copy taken under the pin's lock keeps the size and the characters below consistent,
        // even when another thread names a new file meanwhile.
        WString name = pin_.FileName();
        if (name.empty()) return E_FAIL;
        // Includes the terminator: 4 characters take (4 + 1) * 2 = 10 bytes, which the caller
        // frees with CoTaskMemFree.
        size_t bytes = (name.size() + 1) * sizeof(WCHAR);
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (*fileName == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*fileName, name.c_str(), bytes);
        if (pmt != nullptr) SetPlainMediaType(pmt, MEDIATYPE_Stream, GUID_NULL);
        return S_OK;
    }

  protected:
    StockPin* ThePin() override { return &pin_; }
    void* FindInterface(REFIID riid) override {
        if (riid == IID_IFileSinkFilter) return static_cast<IFileSinkFilter*>(this);
        return StockFilter::FindInterface(riid);
    }

  private:
    WriterPin pin_;
};

}  // namespace

HRESULT CreateFileWriter(REFIID riid, void** ppv) {
    return CreateComObject<FileWriter>(riid, ppv);
}
