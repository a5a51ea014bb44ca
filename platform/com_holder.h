// Owns one COM reference and releases it at the end of the scope.
#pragma once

#include <memory>

#include "platform/unknown.h"

struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};

template <class T>
using ComHolder = std::unique_ptr<T, ComRelease>;
