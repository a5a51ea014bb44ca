// Files installed beside the talvern program: the filter module and the media library.
#pragma once

#include <string>

// The path of `name` in the running program's folder.
std::string BesideProgram(const std::string& name);
