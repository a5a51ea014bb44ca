#include <gtest/gtest.h>
#include <sched.h>

#include "platform/sysinfo.h"

// The count must follow the processors this process may use, or a process pinned to one
// processor would start a thread for every processor installed.
TEST(SystemInfo, ProcessorCountFollowsTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    SYSTEM_INFO pinned;
    GetSystemInfo(&pinned);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned.dwNumberOfProcessors, 1u);
    if (first < 64) {
        EXPECT_EQ(pinned.dwActiveProcessorMask, DWORD_PTR{1} << first);
    }

    SYSTEM_INFO all;
    GetSystemInfo(&all);
    EXPECT_EQ(all.dwNumberOfProcessors, static_cast<DWORD>(CPU_COUNT(&before)));
    EXPECT_GE(all.dwPageSize, 4096u);
}
