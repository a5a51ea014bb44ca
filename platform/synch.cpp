#include "platform/synch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One lock guards the state of every waitable object, so that a wait on several objects
// sees a consistent picture and consumes auto-reset events atomically.
std::mutex& WaitLock() {
    static std::mutex lock;
    return lock;
}

struct Waiter {
    std::condition_variable cv;
};

struct KernelObject {
    enum class Kind { Event, Thread } kind;
    std::atomic<int> references{1};
    // Written under WaitLock(); read without it by the fast paths below.
    std::atomic<bool> signalled{false};
    bool manualReset = true;
    DWORD exitCode = STILL_ACTIVE;
    std::vector<Waiter*> waiters;  // guarded by WaitLock()

    explicit KernelObject(Kind k) : kind(k) {}

    void Signal() {  // WaitLock() held
        signalled = true;
        for (Waiter* w : waiters) w->cv.notify_all();
    }
};

void Unref(KernelObject* object) {
    if (object->references.fetch_sub(1) == 1) delete object;
}

KernelObject* AsObject(HANDLE h) {
    return static_cast<KernelObject*>(h);
}

// Setting a signalled event or resetting one that is not changes nothing and wakes no one,
// so it skips the lock that every wait of the process shares: the streaming threads set and
// reset their events once a sample. The exchange of the value with itself still orders the
// caller's earlier writes before every wait that sees the event signalled afterwards.
bool AlreadyIs(KernelObject* object, bool state) {
    bool expected = state;
    return object->signalled.compare_exchange_strong(expected, state, std::memory_order_acq_rel);
}

struct RecursiveSection {
    std::recursive_mutex mutex;
};

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
    cs->impl = new RecursiveSection;
}
void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    delete static_cast<RecursiveSection*>(cs->impl);
    cs->impl = nullptr;
}
void EnterCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<RecursiveSection*>(cs->impl)->mutex.lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<RecursiveSection*>(cs->impl)->mutex.unlock();
}
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return static_cast<RecursiveSection*>(cs->impl)->mutex.try_lock() ? TRUE : FALSE;
}

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR) {
    auto* e = new KernelObject(KernelObject::Kind::Event);
    e->manualReset = manualReset != FALSE;
    e->signalled = initialState != FALSE;
    return e;
}

BOOL SetEvent(HANDLE event) {
    if (event == nullptr || AsObject(event)->kind != KernelObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (AlreadyIs(AsObject(event), true)) return TRUE;
    std::lock_guard<std::mutex> hold(WaitLock());
    AsObject(event)->Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    if (event == nullptr || AsObject(event)->kind != KernelObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (AlreadyIs(AsObject(event), false)) return TRUE;
    std::lock_guard<std::mutex> hold(WaitLock());
    AsObject(event)->signalled = false;
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<KernelObject*> objects(count);
    for (DWORD i = 0; i < count; ++i) {
        if (handles[i] == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects[i] = AsObject(handles[i]);
    }
    // A look at one object that a wait does not change (a manual-reset event, a thread)
    // needs no lock: CheckRequest and stop checks make one per sample.
    if (milliseconds == 0 && count == 1 &&
        (objects[0]->kind == KernelObject::Kind::Thread || objects[0]->manualReset)) {
        return objects[0]->signalled.load(std::memory_order_acquire) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Waiter waiter;
    std::unique_lock<std::mutex> hold(WaitLock());
    for (KernelObject* o : objects) o->waiters.push_back(&waiter);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (waitAll) {
            bool all = std::all_of(objects.begin(), objects.end(),
                                   [](KernelObject* o) { return o->signalled.load(); });
            if (all) {
                for (KernelObject* o : objects) {
                    if (o->kind == KernelObject::Kind::Event && !o->manualReset)
                        o->signalled = false;
                }
                result = WAIT_OBJECT_0;
                break;
            }
        } else {
            auto it = std::find_if(objects.begin(), objects.end(),
                                   [](KernelObject* o) { return o->signalled.load(); });
            if (it != objects.end()) {
                KernelObject* o = *it;
                if (o->kind == KernelObject::Kind::Event && !o->manualReset) o->signalled = false;
                result = WAIT_OBJECT_0 + static_cast<DWORD>(it - objects.begin());
                break;
            }
        }
        if (milliseconds == 0) break;
        if (milliseconds == INFINITE) {
            waiter.cv.wait(hold);
        } else if (waiter.cv.wait_until(hold, deadline) == std::cv_status::timeout &&
                   std::chrono::steady_clock::now() >= deadline) {
            milliseconds = 0;  // one last look, then time out
        }
    }
    for (KernelObject* o : objects) {
        auto& w = o->waiters;
        w.erase(std::find(w.begin(), w.end(), &waiter));
    }
    return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Unref(AsObject(handle));
    return TRUE;
}

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    DWORD* threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* t = new KernelObject(KernelObject::Kind::Thread);
    t->references.fetch_add(1);  // the running thread's own reference
    std::atomic<DWORD> id{0};
    std::atomic<bool> started{false};
    try {
        std::thread([t, start, parameter, &id, &started] {
            id = GetCurrentThreadId();
            started = true;
            started.notify_one();
            DWORD code = start(parameter);
            {
                std::lock_guard<std::mutex> hold(WaitLock());
                t->exitCode = code;
                t->Signal();
            }
            Unref(t);
        }).detach();
    } catch (...) {
        delete t;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    started.wait(false);
    if (threadId != nullptr) *threadId = id;
    return t;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    if (thread == nullptr || exitCode == nullptr ||
        AsObject(thread)->kind != KernelObject::Kind::Thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(WaitLock());
    *exitCode = AsObject(thread)->exitCode;
    return TRUE;
}

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> next{1};
    thread_local DWORD id = next.fetch_add(1);
    return id;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<DWORD>(ms.count());
}

LONG InterlockedIncrement(volatile LONG* value) {
    return std::atomic_ref<LONG>(const_cast<LONG&>(*value)).fetch_add(1) + 1;
}
LONG InterlockedDecrement(volatile LONG* value) {
    return std::atomic_ref<LONG>(const_cast<LONG&>(*value)).fetch_sub(1) - 1;
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return std::atomic_ref<LONG>(const_cast<LONG&>(*target)).exchange(value);
}
