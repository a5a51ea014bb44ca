// CBaseReferenceClock: an IReferenceClock whose time comes from GetPrivateTime (the system
// clock's unless a derived class knows better, as an audio renderer does from its device)
// and never runs backwards: a private time behind one already given out holds the clock
// still until it catches up. One-shot and periodic advises are served by a thread of the
// clock's own, which waits for the earliest due time and looks again whenever
// TriggerThread says the time moved other than as the system clock does.
#pragma once

#include "baseclasses/combase.h"
#include "baseclasses/wxutil.h"
#include "platform/advise_schedule.h"
#include "platform/com_holder.h"
#include "platform/strmif.h"

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
  public:
    CBaseReferenceClock(const char* pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IReferenceClock. An advise is refused with E_INVALIDARG for a null handle, a due time
    // of 0 or before, or a period of 0 or less.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    // Makes the advise thread read the time again now.
    void TriggerThread();

  protected:
    // The time the clock follows; the system clock's by default.
    virtual REFERENCE_TIME GetPrivateTime();
    // Ends the advise thread. A derived class whose GetPrivateTime reads its own members
    // calls this in its destructor, so that the thread never reads them half destroyed.
    void StopAdviseThread();

  private:
    using Advise = AdviseSchedule::Advise;
    static DWORD WINAPI AdviseThreadProc(LPVOID self);
    void ServeAdvises();
    HRESULT Add(const Advise& advise, DWORD_PTR* cookie);

    ComHolder<IReferenceClock> system_;
    CCritSec timeLock_;  // lastTime_
    REFERENCE_TIME lastTime_ = 0;
    CCritSec adviseLock_;  // advises_, thread_, quit_; taken before timeLock_
    AdviseSchedule advises_;
    HANDLE thread_ = nullptr;
    bool quit_ = false;
    CAMEvent trigger_;
};
