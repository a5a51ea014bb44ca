/*
 * Offers a file as an IAsyncReader that serves synchronous reads at a given position.
 * CreateFileReader opens the path, turns directories away and passes the descriptor to a
 * FileReader, which closes it on destruction. Failed system calls in the reader leave as HRESULTs
 * built from errno.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/comobject.h"
#include "platform/file_error.h"
#include "platform/wstring.h"

namespace {

// Takes errno as it stands, so call it directly after the failing call, before anything else can
// overwrite it.
HRESULT OsError(DWORD fallback) {
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno, fallback));
}

class FileReader final : public ComObject<IAsyncReader> {
  public:
    explicit FileReader(int fd) : fd_(fd) {}
    ~FileReader() override { close(fd_); }

    STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }

    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override {
        if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
        if (pBuffer == nullptr && lLength != 0) return E_POINTER;
        LONG done = 0;
        while (done < lLength) {
            // pread keeps no cursor, so concurrent readers never disturb each other.
            ssize_t n = pread(fd_, pBuffer + done, static_cast<size_t>(lLength - done),
                              static_cast<off_t>(llPosition + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return OsError(ERROR_READ_FAULT);
            // Reading 100 bytes at position 950 of a 1000-byte file gets 50 bytes, then 0 at
            // position 1000, and ends here with those 50 in the buffer.
            if (n == 0) return S_FALSE;
            done += static_cast<LONG>(n);
        }
        return S_OK;
    }

    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override {
        if (pTotal == nullptr || pAvailable == nullptr) return E_POINTER;
        struct stat info {};
        if (fstat(fd_, &info) != 0) return OsError(ERROR_READ_FAULT);
        *pTotal = *pAvailable = info.st_size;
        return S_OK;
    }

    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }

  private:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IAsyncReader ? static_cast<IAsyncReader*>(this) : nullptr;
    }

    int fd_;
};

}  // namespace

HRESULT CreateFileReader(LPCWSTR path, IAsyncReader** reader) {
    if (reader == nullptr) return E_POINTER;
    *reader = nullptr;
    if (path == nullptr) return E_INVALIDARG;
    int fd;
    do {
        fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OsError(ERROR_INVALID_FUNCTION);
    struct stat info {};
    // A read-only open succeeds on a directory, so the type has to be checked separately. No
    // object owns the descriptor yet, which is why this path closes it by hand.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    return CreateComObject<FileReader>(IID_IAsyncReader, reinterpret_cast<void**>(reader), fd);
}
