/*
 * Implements IStream over a file descriptor. SHCreateStreamOnFileEx turns the mode into open flags
 * and gives the descriptor to a FileStream, which closes it on destruction. Read and Write work at
 * the stream's own position_ through pread and pwrite, so the descriptor's file offset plays no
 * part, and both move the cursor through Advance. Successful writes also feed a byte counter that
 * from time to time asks a WriteBackStarter to get the disk going.
 */
#include "platform/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/comobject.h"
#include "platform/file_error.h"
#include "platform/write_back_starter.h"
#include "platform/wstring.h"

namespace {

constexpr ULONGLONG kWriteBackBytes = 8 * 1024 * 1024;

HRESULT OsError(DWORD fallback) {
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno, fallback));
}

// 100-ns intervals since 1601-01-01, the FILETIME epoch.
FILETIME ToFileTime(const timespec& t) {
    constexpr ULONGLONG kEpochDifference = 11644473600ULL;
    // Unix time 0 gives 116444736000000000 ticks, and 250 ns adds 2 because the division drops the
    // remainder. A time before 1970 works too: the negative seconds wrap as unsigned, and adding
    // the difference wraps them back.
    ULONGLONG ticks = (static_cast<ULONGLONG>(t.tv_sec) + kEpochDifference) * 10000000ULL +
                      static_cast<ULONGLONG>(t.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

class FileStream final : public ComObject<IStream> {
  public:
    FileStream(int fd, WString path, DWORD mode) : fd_(fd), path_(std::move(path)), mode_(mode) {}
    ~FileStream() override {
        writeBack_.reset();  // its thread uses the descriptor
        close(fd_);
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // Cleared first so that the early returns report zero bytes instead of leaving the
        // caller's variable as it was.
        if (pcbRead != nullptr) *pcbRead = 0;
        if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        while (done < cb) {
            ssize_t n = pread(fd_, static_cast<BYTE*>(pv) + done, cb - done,
                              static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Bytes read before the failure still count: the cursor moves past them and the
                // caller learns how many arrived along with the error.
                Advance(done, pcbRead);
                return OsError(ERROR_READ_FAULT);
            }
            if (n == 0) break;
            done += static_cast<ULONG>(n);
        }
        Advance(done, pcbRead);
        return done == cb ? S_OK : S_FALSE;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten != nullptr) *pcbWritten = 0;
        if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
        // STGM_READ is 0 and has no bit to test, so read-only access shows as the absence of both
        // other modes.
        if ((mode_ & (STGM_WRITE | STGM_READWRITE)) == 0)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        ULONG done = 0;
        while (done < cb) {
            ssize_t n = pwrite(fd_, static_cast<const BYTE*>(pv) + done, cb - done,
                               static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // pwrite sets no errno when it returns 0, so one is supplied for OsError, which
                // turns it into ERROR_DISK_FULL.
                if (n == 0) errno = ENOSPC;  // no progress: the device took nothing
                Advance(done, pcbWritten);
                return OsError(ERROR_WRITE_FAULT);
            }
            done += static_cast<ULONG>(n);
        }
        Advance(done, pcbWritten);
        StartWriteBack(done);
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                      ULARGE_INTEGER* plibNewPosition) override {
        // The move is signed and relative to this base: -10 from the end of a 100-byte file gives
        // 90.
        LONGLONG base = 0;
        switch (dwOrigin) {
            case STREAM_SEEK_SET:
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<LONGLONG>(position_);
                break;
            case STREAM_SEEK_END: {
                struct stat info {};
                if (fstat(fd_, &info) != 0) return OsError(ERROR_INVALID_FUNCTION);
                base = info.st_size;
                break;
            }
            default:
                return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = 0;
        // An overflowing or negative target is refused before position_ changes, so a failed seek
        // leaves the cursor where it was. A target past the end is accepted: a read there returns
        // S_FALSE with no bytes, and a write extends the file.
        if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<ULONGLONG>(target);
        if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
        // off_t is signed, so a larger size would turn negative in the cast below. The cursor is
        // not moved, even when the file shrinks to less than position_.
        if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
        while (ftruncate(fd_, static_cast<off_t>(libNewSize.QuadPart)) != 0) {
            if (errno != EINTR) return OsError(ERROR_WRITE_FAULT);
        }
        return S_OK;
    }

    STDMETHODIMP Commit(DWORD) override {
        return fdatasync(fd_) == 0 ? S_OK : OsError(ERROR_WRITE_FAULT);
    }

    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
        struct stat info {};
        if (fstat(fd_, &info) != 0) return OsError(ERROR_INVALID_FUNCTION);
        std::memset(pstatstg, 0, sizeof *pstatstg);
        if ((grfStatFlag & STATFLAG_NONAME) == 0) {
            // The size includes the terminating null. The copy comes from the COM task allocator
            // because the caller takes ownership and releases it with CoTaskMemFree.
            const size_t bytes = (path_.size() + 1) * sizeof(WCHAR);
            pstatstg->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (pstatstg->pwcsName == nullptr) return E_OUTOFMEMORY;
            std::memcpy(pstatstg->pwcsName, path_.c_str(), bytes);
        }
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(info.st_size);
        pstatstg->mtime = ToFileTime(info.st_mtim);
        pstatstg->ctime = ToFileTime(info.st_ctim);
        pstatstg->atime = ToFileTime(info.st_atim);
        pstatstg->grfMode = mode_;
        return S_OK;
    }

    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

  private:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IStream || riid == IID_ISequentialStream ? static_cast<IStream*>(this)
                                                                    : nullptr;
    }
    // A written file is flushed before it takes its name (a power loss must not leave the
    // name on missing data). Starting the disk writes of what is written, every few
    // megabytes, leaves that flush little to wait for; neither the writer nor its thread
    // waits for them.
    void StartWriteBack(ULONG written) {
        // With writes of 3 MiB the counter goes 3, 6, 9: the third passes the 8 MiB limit, makes
        // one request and restarts the count at 0, without carrying over the extra 1 MiB.
        writtenSinceWriteBack_ += written;
        if (writtenSinceWriteBack_ < kWriteBackBytes) return;
        writtenSinceWriteBack_ = 0;
        // Created on demand, so a stream that never reaches the limit never makes one.
        if (writeBack_ == nullptr) writeBack_ = std::make_unique<WriteBackStarter>(fd_);
        writeBack_->Request();
    }
    // The single place where reads and writes move the cursor, which keeps position_ and the
    // reported count in step, on partial transfers as well.
    void Advance(ULONG done, ULONG* count) {
        position_ += done;
        if (count != nullptr) *count = done;
    }

    int fd_;
    WString path_;
    DWORD mode_;
    ULONGLONG position_ = 0;
    ULONGLONG writtenSinceWriteBack_ = 0;
    std::unique_ptr<WriteBackStarter> writeBack_;  // made by the first request
};

}  // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm) {
    if (ppstm == nullptr) return E_POINTER;
    *ppstm = nullptr;
    if (pszFile == nullptr || pstmTemplate != nullptr) return E_INVALIDARG;
    int flags = O_CLOEXEC;
    // The low two bits hold the access mode; the remaining value, 3, names none and is rejected.
    switch (grfMode & 3) {
        case STGM_READ:
            flags |= O_RDONLY;
            break;
        case STGM_WRITE:
            flags |= O_WRONLY;
            break;
        case STGM_READWRITE:
            flags |= O_RDWR;
            break;
        default:
            return E_INVALIDARG;
    }
    // STGM_CREATE with fCreate empties an existing file or makes a new one; without fCreate it
    // only empties, and a missing file is an error. fCreate alone insists on a new file through
    // O_EXCL. With neither, the file must exist and its contents are kept.
    if ((grfMode & STGM_CREATE) != 0) {
        flags |= O_TRUNC | (fCreate ? O_CREAT : 0);
    } else if (fCreate) {
        flags |= O_CREAT | O_EXCL;
    }
    int fd;
    do {
        fd = open(WideToUtf8(pszFile).c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OsError(ERROR_INVALID_FUNCTION);
    // The stream keeps the whole grfMode, not just the access bits: Write checks it and Stat
    // reports it back.
    return CreateComObject<FileStream>(IID_IStream, reinterpret_cast<void**>(ppstm), fd, pszFile,
                                       grfMode);
}
