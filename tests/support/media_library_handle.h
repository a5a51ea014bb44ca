// The media library built beside the program, loaded once for the tests that drive its
// classes in-process; null when it cannot be loaded (dlerror() says why).
#pragma once

#include <dlfcn.h>

#include "tools/media/media_library.h"

#ifndef TALVERN_MEDIA_LIBRARY_PATH
#error "tests of the media library need TALVERN_MEDIA_LIBRARY_PATH"
#endif

inline const MediaLibrary* LoadedMediaLibrary() {
    static const MediaLibrary* library = [] {
        void* handle = dlopen(TALVERN_MEDIA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return static_cast<const MediaLibrary*>(nullptr);
        auto entry = reinterpret_cast<MediaLibraryEntry>(dlsym(handle, kMediaLibraryEntry));
        return entry == nullptr ? nullptr : entry();
    }();
    return library;
}
