#include "platform/sysinfo.h"

#include <sched.h>
#include <unistd.h>

#include <cstring>

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof *info);
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;  // PROCESSOR_AMD_X8664
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = info->dwPageSize;  // what mmap aligns to here
    // The affinity mask, not the installed count: a process limited to some processors
    // (taskset, a container's cpuset) must not start threads for the others.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    DWORD count = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = static_cast<DWORD>(CPU_COUNT(&allowed));
        for (int cpu = 0; cpu < static_cast<int>(sizeof(DWORD_PTR) * 8); ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) info->dwActiveProcessorMask |= DWORD_PTR{1} << cpu;
        }
    }
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<DWORD>(online) : 1;
    }
    info->dwNumberOfProcessors = count;
}
