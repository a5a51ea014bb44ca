/*
 * Passes SyncRead and Length on to the wrapped reader. A SyncRead first records its thread, may
 * then wait for another thread's read, and may then take the recursive lock, which it keeps until
 * the inner read returns. The log and the hold-back state have their own mutex, so noting a read
 * never waits for the lock a test holds.
 */
#include "locking_async_reader.h"

void RecursiveLock::lock() {
    while (!Acquire(std::chrono::hours(1))) {
    }
}

void RecursiveLock::unlock() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the outermost unlock frees the lock: at depth 2 the first call leaves 1 and the owner
    // stays.
    if (--depth_ == 0) {
        owner_ = {};
        released_.notify_all();
    }
}

bool RecursiveLock::Acquire(std::chrono::milliseconds patience) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(lock_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    // The wait lets go of lock_, so the owner can get into unlock().
    if (!released_.wait_for(hold, patience, [this] { return depth_ == 0; })) return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

LockingAsyncReader::LockingAsyncReader(IAsyncReader* inner) : inner_(inner) {
    inner_->AddRef();
}

LockingAsyncReader::~LockingAsyncReader() {
    inner_->Release();
}

void LockingAsyncReader::HoldBackReadsOf(std::thread::id thread) {
    std::lock_guard<std::mutex> hold(logLock_);
    heldBack_ = thread;
    holding_ = true;
}

std::set<std::thread::id> LockingAsyncReader::Readers() {
    std::lock_guard<std::mutex> hold(logLock_);
    return readers_;
}

void LockingAsyncReader::ClearLog() {
    std::lock_guard<std::mutex> hold(logLock_);
    readers_.clear();
    gaveUp_ = false;
}

void LockingAsyncReader::Note() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(logLock_);
    readers_.insert(self);
    if (!holding_) return;
    // One read by a different thread ends the hold until HoldBackReadsOf is called again.
    if (self != heldBack_) {
        holding_ = false;
        otherRead_.notify_all();
        return;
    }
    // Running out of patience leaves holding_ set, so this thread's next read waits again.
    otherRead_.wait_for(hold, patience_.load(), [this] { return !holding_; });
}

STDMETHODIMP LockingAsyncReader::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
        *ppv = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) LockingAsyncReader::Release() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP LockingAsyncReader::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    Note();
    std::unique_lock<RecursiveLock> hold(lock_, std::defer_lock);
    if (lockReads_ && !hold.try_lock_for(patience_.load())) {
        gaveUp_ = true;
        return E_ABORT;
    }
    return inner_->SyncRead(llPosition, lLength, pBuffer);
}

STDMETHODIMP LockingAsyncReader::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    return inner_->Length(pTotal, pAvailable);
}
