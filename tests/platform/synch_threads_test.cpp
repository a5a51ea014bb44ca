#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "baseclasses/wxutil.h"
#include "platform/synch.h"

namespace {

DWORD SetAfterDelay(LPVOID event) {
    Sleep(20);
    SetEvent(static_cast<HANDLE>(event));
    return 7;
}

}  // namespace

TEST(Events, ManualStaysSignalledAutoResetsOnWait) {
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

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
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
    SetEvent(events[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, events, FALSE, 0), WAIT_FAILED);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(Threads, HandleSignalsAtExitWithExitCode) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, SetAfterDelay, event, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST(Threads, LastErrorIsPerThread) {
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
    std::atomic<int> inside{0};
    std::atomic<int> worst{0};
    auto body = [](LPVOID p) -> DWORD {
        auto* args =
            static_cast<std::pair<CCritSec*, std::pair<std::atomic<int>*, std::atomic<int>*>>*>(p);
        for (int i = 0; i < 2000; ++i) {
            CAutoLock outer(args->first);
            CAutoLock again(args->first);
            int now = ++*args->second.first;
            if (now > *args->second.second) *args->second.second = now;
            --*args->second.first;
        }
        return 0;
    };
    std::pair<CCritSec*, std::pair<std::atomic<int>*, std::atomic<int>*>> args{&lock,
                                                                               {&inside, &worst}};
    HANDLE threads[4];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, body, &args, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    EXPECT_EQ(worst.load(), 1);
}
