/*
 * Gives out a time that never decreases and signals advises as they fall due. Add stores an advise
 * under adviseLock_, starts the thread if there is none and sets trigger_, so that ServeAdvises
 * works out its wait anew. StopAdviseThread sets quit_, wakes the thread and waits for its end;
 * Add refuses advises from then on.
 */
#include "baseclasses/baserefclock.h"

#include <algorithm>
#include <cstdint>

#include "platform/cocreate.h"
#include "platform/stockclasses.h"

namespace {

// Reference time to a wait in whole milliseconds, rounded up so that a wake-up never
// comes before the due time and then waits again for nothing.
DWORD WaitMs(REFERENCE_TIME span) {
    // A span of 10,001 gives (10,001 + 9,999) / 10,000 = 2 ms, while 10,000 gives exactly 1. The
    // cap stays below INFINITE, so a very distant due time leads to an early wake-up and another
    // wait, not to an endless one.
    constexpr REFERENCE_TIME kUnitsPerMs = 10'000;
    constexpr REFERENCE_TIME kLongest = 0x7FFF'FFFF;
    return static_cast<DWORD>(std::min(kLongest, (span + kUnitsPerMs - 1) / kUnitsPerMs));
}

}  // namespace

CBaseReferenceClock::CBaseReferenceClock(const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk) {
    HRESULT hr = CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IReferenceClock, system_.OutVoid());
    // Written only on failure, so that success here does not wipe out an error already stored.
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CBaseReferenceClock::~CBaseReferenceClock() {
    StopAdviseThread();  // before the system clock it reads is released
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    REFERENCE_TIME now = 0;
    // Without a system clock the time stands at 0.
    if (system_ != nullptr) system_->GetTime(&now);
    return now;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime) {
    if (pTime == nullptr) return E_POINTER;
    // Read before timeLock_ is taken, so an overriding GetPrivateTime does not run under that
    // lock. Private times of 500, 480 and 510 are given out as 500, 500 and 510.
    const REFERENCE_TIME now = GetPrivateTime();
    CAutoLock lock(&timeLock_);
    lastTime_ = std::max(lastTime_, now);
    *pTime = lastTime_;
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                             HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (hEvent == 0 || baseTime + streamTime <= 0) return E_INVALIDARG;
    // The period of 0 marks a one-shot advise.
    return Add(Advise{baseTime + streamTime, 0, reinterpret_cast<HANDLE>(hEvent)}, pdwAdviseCookie);
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime,
                                                 REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                                 DWORD_PTR* pdwAdviseCookie) {
    if (pdwAdviseCookie == nullptr) return E_POINTER;
    *pdwAdviseCookie = 0;
    if (hSemaphore == 0 || startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
    return Add(Advise{startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)},
               pdwAdviseCookie);
}

// The thread is not woken: at worst it gets up at the removed due time, finds nothing to signal
// and waits again.
STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie) {
    CAutoLock lock(&adviseLock_);
    return advises_.Remove(dwAdviseCookie) ? S_OK : S_FALSE;
}

void CBaseReferenceClock::TriggerThread() {
    trigger_.Set();
}

HRESULT CBaseReferenceClock::Add(const Advise& advise, DWORD_PTR* cookie) {
    {
        CAutoLock lock(&adviseLock_);
        if (quit_) return E_UNEXPECTED;
        // Started with the first advise, so a clock used only for GetTime has no thread. The lock
        // keeps two callers from starting two.
        if (thread_ == nullptr) {
            thread_ = CreateThread(nullptr, 0, &AdviseThreadProc, this, 0, nullptr);
            if (thread_ == nullptr) return E_OUTOFMEMORY;
        }
        *cookie = advises_.Add(advise);
    }
    // The event stays set until a wait sees it, so a trigger is not lost while the thread is busy
    // signalling.
    trigger_.Set();
    return S_OK;
}

// Must not be called on the advise thread, which would wait for itself. A second call finds no
// handle and returns.
void CBaseReferenceClock::StopAdviseThread() {
    HANDLE thread = nullptr;
    {
        CAutoLock lock(&adviseLock_);
        quit_ = true;
        thread = thread_;
        thread_ = nullptr;
    }
    if (thread == nullptr) return;
    trigger_.Set();
    // Waits outside adviseLock_, because the thread needs that lock to see quit_ and would
    // otherwise never end.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

DWORD WINAPI CBaseReferenceClock::AdviseThreadProc(LPVOID self) {
    static_cast<CBaseReferenceClock*>(self)->ServeAdvises();
    return 0;
}

// Signals what is due, then waits for the next due time or a trigger.
void CBaseReferenceClock::ServeAdvises() {
    for (;;) {
        DWORD wait = INFINITE;
        {
            CAutoLock lock(&adviseLock_);
            if (quit_) return;
            REFERENCE_TIME now = 0;
            GetTime(&now);
            const REFERENCE_TIME next = advises_.SignalDue(now);
            // INT64_MAX means nothing is pending, and the wait then lasts until a trigger. A due
            // time 100,000 units ahead gives 10 ms.
            if (next != INT64_MAX) wait = WaitMs(next - now);
        }
        WaitForSingleObject(trigger_, wait);
    }
}
