// The media library (tools/media/media_library.h), loaded from beside the program the
// first time a command needs it, as a delay-loaded DLL would be.
#pragma once

#include <string>

#include "tools/media/media_library.h"

// The library's factory, loaded on the first call and kept until the process ends
// (objects it made may live that long). Null with a one-line message naming the file
// when the library is missing or broken.
[[nodiscard]] const MediaLibrary* LoadMediaLibrary(std::string* error);
