/*
 * Exercises events, waits, threads and critical sections that follow the Windows calls. The event
 * tests first settle the basic rules with zero or short timeouts, then pass signals between
 * several threads to show that none is lost or taken twice. The thread tests use the thread handle
 * both as something to wait on and as the source of the exit code. The lock test counts the
 * threads inside a section. Several waits have no time limit, so a lost signal shows as a hang and
 * not as a failed check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "baseclasses/wxutil.h"
#include "platform/synch.h"

namespace {

// Thread procedure whose argument is the event to set. The delay gives the creating thread time to
// start waiting, and the 7 is the exit code it later checks.
DWORD SetAfterDelay(LPVOID event) {
    Sleep(20);
    SetEvent(static_cast<HANDLE>(event));
    return 7;
}

}  // namespace

TEST(Events, ManualStaysSignalledAutoResetsOnWait) {
    // The second argument selects manual reset and the third the initial state: manual starts
    // unsignalled, autoReset signalled.
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // The first wait takes the initial signal, so the second finds none.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(autoReset);
}

TEST(Events, WaitAnyReportsFirstSignalledAndTimesOut) {
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 30), WAIT_TIMEOUT);
    // One millisecond less than the timeout leaves room for rounding between clocks.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
    SetEvent(events[1]);
    // The result carries the index of the signalled handle, here 1. Being manual-reset, the event
    // stays signalled for the waits that follow.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // With only one of the two events set, a wait for all must time out.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    // Waiting on no handles is an error, not a wait that is satisfied at once.
    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

// A wait for all takes auto-reset events only together, and one handle given twice is one
// object, whose signal a wait for any takes once.
TEST(Events, WaitAllTakesAutoResetEventsTogetherAndAHandleTwiceIsOne) {
    // The first event starts signalled and the second does not, so a wait for all has to leave the
    // first one alone.
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, TRUE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);  // still signalled
    // The wait just above took the signal, so it is set again; the wait for all can then complete
    // only when the other thread sets the second event.
    SetEvent(events[0]);
    std::thread late([&] {
        Sleep(20);
        SetEvent(events[1]);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, INFINITE), WAIT_OBJECT_0);
    late.join();
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);  // both taken

    const HANDLE twice[2] = {events[1], events[1]};
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_TIMEOUT);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

// Threads that hand a turn back and forth through auto-reset events, some waiting on one
// event and some on several, never lose a signal (a lost one hangs the test), and each
// signal of an auto-reset event wakes exactly one waiter.
TEST(Events, NoSignalIsLostOrTakenTwiceBetweenManyWaiters) {
    constexpr int kRounds = 20000;
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // never set
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    // Even-numbered threads wait on ping alone, odd-numbered ones on idle and ping together, where
    // ping has index 1. Both kinds compete for the same signals.
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            const HANDLE any[2] = {idle, ping};
            for (;;) {
                const DWORD r = i % 2 == 0 ? WaitForSingleObject(ping, INFINITE)
                                           : WaitForMultipleObjects(2, any, FALSE, INFINITE);
                EXPECT_EQ(r, i % 2 == 0 ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1);
                // fetch_add returns the count before the addition. During the rounds that is 0 to
                // 19999 and the waiter answers with pong; the closing signals see 20000 and up,
                // and each ends one thread.
                if (taken.fetch_add(1) >= kRounds) return;
                SetEvent(pong);
            }
        });
    }
    // The next ping is sent only after pong, so ping is never set while an earlier signal is still
    // untaken, which would merge two signals into one.
    for (int round = 0; round < kRounds; ++round) {
        SetEvent(ping);
        ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
    }
    EXPECT_EQ(taken.load(), kRounds);  // one waiter a signal
    // Lets each end, one at a time: signals of a signalled event do not add up.
    for (int i = 1; i <= static_cast<int>(waiters.size()); ++i) {
        SetEvent(ping);
        while (taken.load() < kRounds + i) std::this_thread::yield();
    }
    for (std::thread& t : waiters) t.join();
    CloseHandle(ping);
    CloseHandle(pong);
    CloseHandle(idle);
}

TEST(Threads, HandleSignalsAtExitWithExitCode) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, SetAfterDelay, event, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    // The exit code is read only after this wait, because a thread that is still running has none
    // to give.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Threads, LastErrorIsPerThread) {
    // The other thread sets its own code to 9, and this 5 must survive both that and the
    // successful calls made before it is read again.
    SetLastError(5);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            SetLastError(9);
            return GetLastError();
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 9u);
    EXPECT_EQ(GetLastError(), 5u);
    CloseHandle(thread);
}

TEST(CriticalSections, AreRecursiveAndExclude) {
    CCritSec lock;
    // inside counts the threads within the section and worst keeps the highest count seen; two
    // threads in at once would raise it to 2.
    std::atomic<int> inside{0};
    std::atomic<int> worst{0};
    // The lambda captures nothing, as it must to convert to a plain thread procedure, so all
    // shared state comes in through the pointer.
    auto body = [](LPVOID p) -> DWORD {
        auto* args =
            static_cast<std::pair<CCritSec*, std::pair<std::atomic<int>*, std::atomic<int>*>>*>(p);
        for (int i = 0; i < 2000; ++i) {
            CAutoLock outer(args->first);
            // Takes the lock a second time on the same thread, where a lock that is not recursive
            // would block forever.
            CAutoLock again(args->first);
            int now = ++*args->second.first;
            if (now > *args->second.second) *args->second.second = now;
            --*args->second.first;
        }
        return 0;
    };
    // The threads hold a pointer to this local, so it has to outlive them; the wait for all of
    // them below ensures that.
    std::pair<CCritSec*, std::pair<std::atomic<int>*, std::atomic<int>*>> args{&lock,
                                                                               {&inside, &worst}};
    HANDLE threads[4];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, body, &args, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(worst.load(), 1);
}
