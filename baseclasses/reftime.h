// CRefTime, a reference time (100 ns units) with millisecond helpers.
#pragma once

#include "platform/wintypes.h"

constexpr LONGLONG UNITS = 10000000;  // reference-time units per second
constexpr LONGLONG MILLISECONDS = 1000;

// One millisecond is 10,000 units, so 40 ms gives 400,000. The LONGLONG parameter keeps the
// product in 64 bits.
constexpr REFERENCE_TIME MILLISECONDS_TO_100NS_UNITS(LONGLONG ms) {
    return ms * (UNITS / MILLISECONDS);
}

class CRefTime {
  public:
    REFERENCE_TIME m_time;

    CRefTime() : m_time(0) {}
    // A LONG counts milliseconds while a REFERENCE_TIME counts units, so the argument's type
    // decides the scale: LONG 5 stores 50,000, REFERENCE_TIME 5 stores 5.
    explicit CRefTime(LONG msecs) : m_time(MILLISECONDS_TO_100NS_UNITS(msecs)) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}

    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(REFERENCE_TIME rt) {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(REFERENCE_TIME rt) {
        m_time += rt;
        return *this;
    }
    CRefTime& operator-=(REFERENCE_TIME rt) {
        m_time -= rt;
        return *this;
    }

    // Division truncates toward zero: 19,999 units give 1.
    LONG Millisecs() const { return static_cast<LONG>(m_time / (UNITS / MILLISECONDS)); }
    LONGLONG GetUnits() const { return m_time; }
};
