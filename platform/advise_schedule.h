// The pending advises of a reference clock: one-shot events and periodic ones, by cookie.
// Both clocks of the tree (the stock system clock and the base class renderers' clocks
// derive from) keep theirs here and serve it from a thread of their own, under their own
// lock: this class has none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

#include "platform/strmif.h"
#include "platform/synch.h"

class AdviseSchedule {
  public:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot advise
        HANDLE handle;          // set with SetEvent, also each period
    };

    // The new advise's cookie, never 0.
    DWORD_PTR Add(const Advise& advise) {
        const DWORD_PTR cookie = nextCookie_++;
        advises_.emplace(cookie, advise);
        return cookie;
    }
    bool Remove(DWORD_PTR cookie) { return advises_.erase(cookie) != 0; }

    // Signals every advise due at `now`, drops the one-shot ones and moves the periodic
    // ones to their next time after `now`; returns the earliest due time left, INT64_MAX
    // when none is.
    REFERENCE_TIME SignalDue(REFERENCE_TIME now) {
        REFERENCE_TIME next = INT64_MAX;
        for (auto it = advises_.begin(); it != advises_.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                SetEvent(a.handle);
                if (a.period == 0) {
                    it = advises_.erase(it);
                    continue;
                }
                // Periods that went by unserved are skipped, not signalled each.
                a.due += ((now - a.due) / a.period + 1) * a.period;
            }
            next = std::min(next, a.due);
            ++it;
        }
        return next;
    }

  private:
    std::map<DWORD_PTR, Advise> advises_;
    DWORD_PTR nextCookie_ = 1;
};
