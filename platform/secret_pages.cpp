#include "platform/secret_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/secure_zero.h"

namespace {

size_t PagesFor(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

void* AllocateSecret(size_t size) {
    const size_t length = PagesFor(size == 0 ? 1 : size);
    void* memory =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Without MADV_DONTDUMP a crash would write the secret into the core file. A failing
    // mlock (the limit is reached) only leaves the pages swappable.
    madvise(memory, length, MADV_DONTDUMP);
    (void)mlock(memory, length);
    return memory;
}

void FreeSecret(void* memory, size_t size) {
    if (memory == nullptr) return;
    const size_t length = PagesFor(size == 0 ? 1 : size);
    SecureZeroMemory(memory, length);
    munlock(memory, length);
    munmap(memory, length);
}
