// The system reference clock (CLSID_SystemClock): the monotonic system time in 100 ns
// units, with one-shot and periodic advises served by a thread of its own. The handle
// of AdvisePeriodic is signalled with SetEvent each period (the platform has events
// but no semaphores), so a waiter that falls behind sees one signal, not a count.
#pragma once

#include "platform/ireferenceclock.h"

// The built-in class object's creation.
[[nodiscard]] HRESULT CreateSystemClock(REFIID riid, void** ppv);
