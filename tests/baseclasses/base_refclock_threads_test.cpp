#include <gtest/gtest.h>

#include "platform/synch.h"
#include "support/manual_clock.h"

namespace {

class BaseClock : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = new ManualClock(nullptr, 5'000'000);
        clock->NonDelegatingAddRef();
    }
    void TearDown() override {
        clock->NonDelegatingRelease();
        CloseHandle(event);
        CloseHandle(witness);
    }
    static bool Signalled(HANDLE h, DWORD ms = 0) {
        return WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    }
    // Moves the clock to `t` and waits until the advise thread has served that time: a
    // witness advise due at `t` is signalled in the same pass as everything else due.
    void MoveAndServe(REFERENCE_TIME t) {
        DWORD_PTR cookie = 0;
        ASSERT_EQ(clock->AdviseTime(t, 0, reinterpret_cast<HEVENT>(witness), &cookie), S_OK);
        clock->Set(t);
        ASSERT_TRUE(Signalled(witness, INFINITE));
    }

    ManualClock* clock = nullptr;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE witness = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

TEST_F(BaseClock, NeverRunsBackwards) {
    REFERENCE_TIME t = 0;
    ASSERT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 5'000'000);
    // A private time that falls back holds the clock where it was until it catches up.
    clock->Set(4'000'000);
    ASSERT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 5'000'000);
    clock->Set(6'000'000);
    ASSERT_EQ(clock->GetTime(&t), S_OK);
    EXPECT_EQ(t, 6'000'000);
}

TEST_F(BaseClock, AdviseIsSignalledWhenTheTimeGetsThereHoweverItMoves) {
    DWORD_PTR cookie = 0;
    ASSERT_EQ(clock->AdviseTime(5'000'000, 3'000'000, reinterpret_cast<HEVENT>(event), &cookie),
              S_OK);
    MoveAndServe(7'999'999);
    EXPECT_FALSE(Signalled(event));
    // Private time that jumps (an audio device's) is seen at the trigger, not at the
    // wall-clock time the thread would otherwise wait for.
    clock->Set(8'000'000);
    EXPECT_TRUE(Signalled(event, INFINITE));
    // One-shot: gone after it fired.
    EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
}

TEST_F(BaseClock, UnadvisedOrPeriodicAdvises) {
    DWORD_PTR once = 0;
    ASSERT_EQ(clock->AdviseTime(9'000'000, 0, reinterpret_cast<HEVENT>(event), &once), S_OK);
    EXPECT_EQ(clock->Unadvise(once), S_OK);
    MoveAndServe(9'000'000);
    EXPECT_FALSE(Signalled(event));

    DWORD_PTR periodic = 0;
    ASSERT_EQ(clock->AdvisePeriodic(10'000'000, 1'000'000, reinterpret_cast<HSEMAPHORE>(event),
                                    &periodic),
              S_OK);
    for (REFERENCE_TIME t : {10'000'000, 11'000'000, 14'500'000}) {
        clock->Set(t);
        EXPECT_TRUE(Signalled(event, INFINITE)) << t;
    }
    EXPECT_EQ(clock->Unadvise(periodic), S_OK);
}

TEST_F(BaseClock, RefusesBadArguments) {
    DWORD_PTR cookie = 1;
    EXPECT_EQ(clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event), &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(clock->AdviseTime(10, 10, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(clock->AdvisePeriodic(10, 0, reinterpret_cast<HSEMAPHORE>(event), &cookie),
              E_INVALIDARG);
    EXPECT_EQ(clock->AdviseTime(10, 10, reinterpret_cast<HEVENT>(event), nullptr), E_POINTER);
}

}  // namespace
