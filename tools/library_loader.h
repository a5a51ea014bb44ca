// The tool's libraries beside the program (the media and the window library), loaded the
// first time a command needs one, as a delay-loaded DLL would be, and kept until the
// process ends (objects they made may live that long).
#pragma once

#include <string>

// The result of the entry point `entry` (a function taking nothing and returning a
// pointer) of the library `file` beside the program; null with a one-line message naming
// it (`what`, "media library") and the file when the library is missing or broken.
[[nodiscard]] const void* LoadToolLibrary(const char* what, const char* file, const char* entry,
                                          std::string* error);
