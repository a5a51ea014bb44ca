// Files installed beside the talvern program: the filter module and the media library.
#pragma once

#include <string>

// The path of `name` in the running program's folder, as in the build tree; when it is
// not there, in the folder the install puts the modules in (lib/talvern beside bin).
std::string BesideProgram(const std::string& name);
