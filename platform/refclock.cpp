/*
 * Serves timed advises against the monotonic clock from one worker thread. AdviseTime and
 * AdvisePeriodic check their arguments and pass the request to Add, which stores it in the
 * schedule, starts the thread if there is none yet and wakes it. The worker signals what is due
 * and sleeps until the next due time. The schedule and the quit flag are shared under one mutex.
 */
#include "platform/refclock.h"

#include <time.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/advise_schedule.h"
#include "platform/comobject.h"
#include "platform/synch.h"

namespace {

// Nanoseconds are cut down to whole 100 ns units: 2 s and 350 ns give 20,000,003.
REFERENCE_TIME Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<REFERENCE_TIME>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

using Advise = AdviseSchedule::Advise;

class SystemClock : public ComObject<IReferenceClock> {
  public:
    ~SystemClock() override {
        {
            // Set under the mutex so the worker cannot test quit_ and then miss the notify before
            // it waits. The join comes after the lock is released, since the worker needs the
            // mutex to leave its wait.
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        if (time == nullptr) return E_POINTER;
        *time = Now();
        return S_OK;
    }

    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                            DWORD_PTR* cookie) override {
        if (cookie == nullptr) return E_POINTER;
        *cookie = 0;
        if (event == 0 || baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
        return Add(Advise{baseTime + streamTime, 0, reinterpret_cast<HANDLE>(event)}, cookie);
    }

    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE semaphore, DWORD_PTR* cookie) override {
        if (cookie == nullptr) return E_POINTER;
        *cookie = 0;
        if (semaphore == 0 || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
        return Add(Advise{startTime, periodTime, reinterpret_cast<HANDLE>(semaphore)}, cookie);
    }

    STDMETHODIMP Unadvise(DWORD_PTR cookie) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // SignalDue runs under the same mutex, so an advise is not removed while the worker is
        // signalling.
        return advises_.Remove(cookie) ? S_OK : S_FALSE;
    }

  protected:
    void* FindInterface(REFIID riid) override {
        return riid == IID_IReferenceClock ? static_cast<IReferenceClock*>(this) : nullptr;
    }

  private:
    HRESULT Add(const Advise& advise, DWORD_PTR* cookie) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            *cookie = advises_.Add(advise);
            if (!worker_.joinable()) worker_ = std::thread([this] { Serve(); });
        }
        wake_.notify_all();
        return S_OK;
    }

    // Signals every advise that is due, then sleeps until the next one or a change.
    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            REFERENCE_TIME now = Now();
            const REFERENCE_TIME next = advises_.SignalDue(now);
            if (next == INT64_MAX) {
                wake_.wait(lock);
            } else {
                // A gap of 25,000 units becomes 2,500,000 ns. An early wake does no harm, because
                // the loop reads the clock and the schedule again.
                wake_.wait_for(lock, std::chrono::nanoseconds((next - now) * 100));
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    AdviseSchedule advises_;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace

HRESULT CreateSystemClock(REFIID riid, void** ppv) {
    return CreateComObject<SystemClock>(riid, ppv);
}
