#include "platform/synch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A thread waiting on one or more objects: signallers poke it under its own lock, so that a
// poke between its look at the objects and its sleep is never lost.
struct Waiter {
    std::mutex lock;
    std::condition_variable cv;
    bool poked = false;

    void Poke() {
        {
            std::lock_guard<std::mutex> hold(lock);
            poked = true;
        }
        cv.notify_one();
    }
};

// Each object has a lock of its own, so that threads working with different events never
// wait for each other; a wait on several takes their locks in address order.
struct KernelObject {
    enum class Kind { Event, Thread } kind;
    std::atomic<int> references{1};
    std::mutex lock;
    // Written under `lock`; read without it by the fast paths below.
    std::atomic<bool> signalled{false};
    bool manualReset = true;
    DWORD exitCode = STILL_ACTIVE;
    std::vector<Waiter*> waiters;            // guarded by `lock`; each stays alive while listed
    std::atomic<uint32_t> typicalWaitUs{0};  // of the waits this object ended, smoothed

    explicit KernelObject(Kind k) : kind(k) {}

    void Signal() {  // lock held
        signalled = true;
        for (Waiter* w : waiters) w->Poke();
    }
};

void Unref(KernelObject* object) {
    if (object->references.fetch_sub(1) == 1) delete object;
}

KernelObject* AsObject(HANDLE h) {
    return static_cast<KernelObject*>(h);
}

// Setting a signalled event or resetting one that is not changes nothing and wakes no one,
// so it skips the object's lock: the streaming threads set and reset their events once a
// sample. The exchange of the value with itself still orders the caller's earlier writes
// before every wait that sees the event signalled afterwards.
bool AlreadyIs(KernelObject* object, bool state) {
    bool expected = state;
    return object->signalled.compare_exchange_strong(expected, state, std::memory_order_acq_rel);
}

// A wait's objects in address order, each once: the order their locks are taken in.
std::vector<KernelObject*> LockOrder(const std::vector<KernelObject*>& objects) {
    std::vector<KernelObject*> order(objects);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    return order;
}

// Holds the locks of objects in their lock order, released together.
class ObjectLocks {
  public:
    explicit ObjectLocks(const std::vector<KernelObject*>& order) : order_(order) {
        for (KernelObject* o : order_) o->lock.lock();
    }
    ~ObjectLocks() {
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) (*it)->lock.unlock();
    }
    ObjectLocks(const ObjectLocks&) = delete;
    ObjectLocks& operator=(const ObjectLocks&) = delete;

  private:
    const std::vector<KernelObject*>& order_;
};

// Under the objects' locks: whether the wait is satisfied, consuming auto-reset events.
bool TakeSignal(const std::vector<KernelObject*>& objects, BOOL waitAll, DWORD* result) {
    const auto consume = [](KernelObject* o) {
        if (o->kind == KernelObject::Kind::Event && !o->manualReset) o->signalled = false;
    };
    if (waitAll) {
        if (!std::all_of(objects.begin(), objects.end(),
                         [](KernelObject* o) { return o->signalled.load(); }))
            return false;
        for (KernelObject* o : objects) consume(o);
        *result = WAIT_OBJECT_0;
        return true;
    }
    auto it = std::find_if(objects.begin(), objects.end(),
                           [](KernelObject* o) { return o->signalled.load(); });
    if (it == objects.end()) return false;
    consume(*it);
    *result = WAIT_OBJECT_0 + static_cast<DWORD>(it - objects.begin());
    return true;
}

// A wait first spins for a while when its objects were lately signalled that soon after a
// wait began: a sleeping thread takes far longer to wake (above all in a virtual machine)
// than a pipeline stage takes to hand over its next piece, while waits for a live source or
// a user are long and never spin. Not on two cores or fewer, where the spin would hold back
// the very thread that is to signal.
constexpr auto kSpin = std::chrono::microseconds(200);
constexpr uint32_t kLongWaitUs = 1000000;

// Tells the core that this thread spins, so that a sibling hyperthread gets on.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool WorthSpinning(const std::vector<KernelObject*>& objects) {
    static const bool cores = std::thread::hardware_concurrency() > 2;
    return cores && std::any_of(objects.begin(), objects.end(), [](KernelObject* o) {
               return o->typicalWaitUs.load(std::memory_order_relaxed) <= kSpin.count();
           });
}

void Spin(const std::vector<KernelObject*>& objects, std::chrono::steady_clock::time_point from) {
    const auto until = from + kSpin;
    for (int i = 1;; ++i) {
        if (std::any_of(objects.begin(), objects.end(), [](KernelObject* o) {
                return o->signalled.load(std::memory_order_relaxed);
            }))
            return;
        CpuRelax();
        if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
}

// Remembers how long the wait took for the object that ended it (`index`), or for every
// object when it timed out (`index` out of range).
void Learn(const std::vector<KernelObject*>& objects, size_t index,
           std::chrono::steady_clock::time_point from) {
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - from);
    const auto us = static_cast<uint32_t>(std::min<long long>(waited.count(), kLongWaitUs));
    const auto note = [us](KernelObject* o) {
        const uint32_t typical = o->typicalWaitUs.load(std::memory_order_relaxed);
        o->typicalWaitUs.store((3 * typical + us) / 4, std::memory_order_relaxed);
    };
    if (index < objects.size()) {
        note(objects[index]);
    } else {
        for (KernelObject* o : objects) note(o);
    }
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
    std::lock_guard<std::mutex> hold(AsObject(event)->lock);
    AsObject(event)->Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    if (event == nullptr || AsObject(event)->kind != KernelObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (AlreadyIs(AsObject(event), false)) return TRUE;
    std::lock_guard<std::mutex> hold(AsObject(event)->lock);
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
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::milliseconds(milliseconds);
    const bool blocking = milliseconds != 0;  // a look alone teaches nothing about waits
    if (blocking && WorthSpinning(objects)) Spin(objects, started);
    const std::vector<KernelObject*> order = LockOrder(objects);
    Waiter waiter;
    bool listed = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        {
            ObjectLocks locks(order);
            const bool taken = TakeSignal(objects, waitAll, &result);
            if (taken || milliseconds == 0) {
                if (listed) {
                    for (KernelObject* o : order) {
                        auto& w = o->waiters;
                        w.erase(std::find(w.begin(), w.end(), &waiter));
                    }
                }
                if (blocking) Learn(objects, taken ? result - WAIT_OBJECT_0 : count, started);
                return taken ? result : WAIT_TIMEOUT;
            }
            if (!listed) {
                for (KernelObject* o : order) o->waiters.push_back(&waiter);
                listed = true;
            }
            std::lock_guard<std::mutex> hold(waiter.lock);
            waiter.poked = false;  // under the objects' locks: a later signal pokes again
        }
        std::unique_lock<std::mutex> hold(waiter.lock);
        if (milliseconds == INFINITE) {
            waiter.cv.wait(hold, [&waiter] { return waiter.poked; });
        } else if (!waiter.cv.wait_until(hold, deadline, [&waiter] { return waiter.poked; })) {
            milliseconds = 0;  // one last look, then time out
        }
    }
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
                std::lock_guard<std::mutex> hold(t->lock);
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
    std::lock_guard<std::mutex> hold(AsObject(thread)->lock);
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
