// Memory for secrets (keys and passwords): pages of their own, kept out of core dumps
// and, where the locked-memory limit allows, out of swap; cleared before they go back.
#pragma once

#include <cstddef>
#include <new>

// Null when no pages can be had. Every allocation takes whole pages: secrets are few.
void* AllocateSecret(size_t size);
// Clears and returns what AllocateSecret gave for `size` bytes; null is ignored.
void FreeSecret(void* memory, size_t size);

// For containers and std::allocate_shared of objects that hold secrets.
template <class T>
struct SecretAllocator {
    using value_type = T;
    SecretAllocator() = default;
    template <class U>
    SecretAllocator(const SecretAllocator<U>&) {}

    T* allocate(size_t n) {
        void* memory = AllocateSecret(n * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t n) { FreeSecret(memory, n * sizeof(T)); }

    template <class U>
    bool operator==(const SecretAllocator<U>&) const {
        return true;
    }
};
