// The window library (tools/window/window_library.h), loaded from beside the program the
// first time `talvern play --window` needs it.
#pragma once

#include <string>

#include "tools/window/window_library.h"

[[nodiscard]] const WindowLibrary* LoadWindowLibrary(std::string* error);
