// A reference clock that stands where the test puts it, built on CBaseReferenceClock so
// that its advises are served as a real clock's are. It tells a waiting test when an
// advise arrives, which lets a test know that a renderer waits for its time.
#pragma once

#include <condition_variable>
#include <mutex>

#include "baseclasses/baserefclock.h"

class ManualClock : public CBaseReferenceClock {
  public:
    explicit ManualClock(LPUNKNOWN outer = nullptr, REFERENCE_TIME start = 1'000'000)
        : CBaseReferenceClock("Manual clock", outer, nullptr), now_(start) {}
    ~ManualClock() override { StopAdviseThread(); }

    void Set(REFERENCE_TIME now) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            now_ = now;
        }
        TriggerThread();
    }
    void Advance(REFERENCE_TIME by) { Set(Private() + by); }

    STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event,
                            DWORD_PTR* cookie) override {
        HRESULT hr = CBaseReferenceClock::AdviseTime(base, stream, event, cookie);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            lastAdvise_ = base + stream;
            ++advises_;
        }
        advised_.notify_all();
        return hr;
    }

    // Waits until `count` advises have been asked for in all; the due time of the last.
    REFERENCE_TIME WaitForAdvises(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        advised_.wait(lock, [&] { return advises_ >= count; });
        return lastAdvise_;
    }
    int Advises() {
        std::lock_guard<std::mutex> guard(mutex_);
        return advises_;
    }

  protected:
    REFERENCE_TIME GetPrivateTime() override { return Private(); }

  private:
    REFERENCE_TIME Private() {
        std::lock_guard<std::mutex> guard(mutex_);
        return now_;
    }

    std::mutex mutex_;
    std::condition_variable advised_;
    REFERENCE_TIME now_;
    REFERENCE_TIME lastAdvise_ = 0;
    int advises_ = 0;
};
