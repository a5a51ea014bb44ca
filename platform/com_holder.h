// Owns one COM reference and releases it at the end of the scope.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/unknown.h"

template <class T>
class ComHolder {
  public:
    ComHolder() = default;
    ComHolder(std::nullptr_t) {}  // implicit, so that "return nullptr" says "none"
    // Takes over the caller's reference.
    explicit ComHolder(T* object) : object_(object) {}
    ComHolder(ComHolder&& other) noexcept : object_(other.release()) {}
    ComHolder& operator=(ComHolder&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ComHolder(const ComHolder&) = delete;
    ComHolder& operator=(const ComHolder&) = delete;
    ~ComHolder() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    friend bool operator==(const ComHolder& holder, std::nullptr_t) {
        return holder.object_ == nullptr;
    }

    // Releases the reference held and takes over `object`'s.
    void reset(T* object = nullptr) {
        T* old = std::exchange(object_, object);
        if (old != nullptr) old->Release();
    }
    // Hands the reference to the caller, who releases it.
    T* release() { return std::exchange(object_, nullptr); }

    // For an out-parameter that returns a reference (QueryInterface, CoCreateInstance,
    // GetPin...): releases what was held and lets the callee store straight into the holder,
    // so the reference is held from the moment the call returns.
    T** Out() {
        reset();
        return &object_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  private:
    T* object_ = nullptr;
};

// A holder of a reference of its own to `object` (which may be null), beside the caller's.
template <class T>
ComHolder<T> ShareReference(T* object) {
    if (object != nullptr) object->AddRef();
    return ComHolder<T>(object);
}
