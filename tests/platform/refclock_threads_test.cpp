/*
 * Tests the system clock as a source of time and of timed event signals. The fixture creates one
 * clock and one event; a test asks the clock to signal that event once or periodically, waits on
 * it, and compares the time that has passed. Each advise returns a cookie, which Unadvise takes to
 * cancel it.
 */
#include <gtest/gtest.h>

#include "platform/cocreate.h"
#include "platform/ireferenceclock.h"
#include "platform/stockclasses.h"
#include "platform/synch.h"

namespace {

// Clock times are in units of 100 ns, so 10,000 of them make a millisecond.
constexpr REFERENCE_TIME kMillisecond = 10'000;

class SystemClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IReferenceClock, reinterpret_cast<void**>(&clock_)),
                  S_OK);
        // Auto reset and initially unset: each successful wait uses up one signal, which is what
        // lets the tests tell one signal from the next.
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        clock_->Release();
        CloseHandle(event_);
    }
    REFERENCE_TIME Now() {
        REFERENCE_TIME t = 0;
        EXPECT_EQ(clock_->GetTime(&t), S_OK);
        return t;
    }
    HEVENT Event() const { return reinterpret_cast<HEVENT>(event_); }

    IReferenceClock* clock_ = nullptr;
    HANDLE event_ = nullptr;
};

}  // namespace

TEST_F(SystemClockTest, CountsHundredNanosecondUnits) {
    REFERENCE_TIME before = Now();
    Sleep(30);
    REFERENCE_TIME elapsed = Now() - before;
    // One millisecond of slack allows for rounding in the sleep; the upper bound is loose for a
    // busy machine.
    EXPECT_GE(elapsed, 29 * kMillisecond);
    EXPECT_LT(elapsed, 3000 * kMillisecond);
}

TEST_F(SystemClockTest, AdviseTimeSignalsOnceWhenDueAndNotAfterUnadvise) {
    DWORD_PTR cookie = 0;
    REFERENCE_TIME start = Now();
    ASSERT_EQ(clock_->AdviseTime(start, 20 * kMillisecond, Event(), &cookie), S_OK);
    ASSERT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
    EXPECT_GE(Now() - start, 20 * kMillisecond);
    EXPECT_EQ(clock_->Unadvise(cookie), S_FALSE);  // one-shot advises end when signalled

    ASSERT_EQ(clock_->AdviseTime(Now(), 30 * kMillisecond, Event(), &cookie), S_OK);
    EXPECT_EQ(clock_->Unadvise(cookie), S_OK);
    // The wait of 80 ms outlasts the 30 ms advise, so a timeout means that the signal was really
    // cancelled.
    EXPECT_EQ(WaitForSingleObject(event_, 80), WAIT_TIMEOUT);
}

TEST_F(SystemClockTest, AdvisePeriodicSignalsEveryPeriodUntilUnadvised) {
    DWORD_PTR cookie = 0;
    REFERENCE_TIME start = Now();
    ASSERT_EQ(clock_->AdvisePeriodic(start, 5 * kMillisecond, Event(), &cookie), S_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
    // The signals fall due at 0, 5, 10 and 15 ms after start, so the fourth wait cannot end before
    // 15 ms.
    EXPECT_GE(Now() - start, 15 * kMillisecond);
    EXPECT_EQ(clock_->Unadvise(cookie), S_OK);
    WaitForSingleObject(event_, 0);  // one signal may have raced the unadvise
    EXPECT_EQ(WaitForSingleObject(event_, 50), WAIT_TIMEOUT);
}

TEST_F(SystemClockTest, RefusesBadArguments) {
    DWORD_PTR cookie = 0;
    EXPECT_EQ(clock_->GetTime(nullptr), E_POINTER);
    // The due time is the sum of the first two arguments, here zero, which is refused.
    EXPECT_EQ(clock_->AdviseTime(0, 0, Event(), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock_->AdviseTime(Now(), 1, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(clock_->AdviseTime(Now(), 1, Event(), nullptr), E_POINTER);
    EXPECT_EQ(clock_->AdvisePeriodic(Now(), 0, Event(), &cookie), E_INVALIDARG);
    EXPECT_EQ(clock_->AdvisePeriodic(-1, kMillisecond, Event(), &cookie), E_INVALIDARG);
    // An unknown cookie gets S_FALSE, the same answer as an advise that has already ended.
    EXPECT_EQ(clock_->Unadvise(12345), S_FALSE);
}
