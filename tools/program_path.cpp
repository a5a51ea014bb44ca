/*
 * Looks for companion files relative to the running executable's own path, so the working
 * directory plays no part in the result.
 */
#include "tools/program_path.h"

#include <unistd.h>

#include "platform/module_loader.h"
#include "platform/wstring.h"

std::string BesideProgram(const std::string& name) {
    WCHAR program[4096];
    const DWORD n = GetModuleFileNameW(nullptr, program, 4096);
    std::string path = WideToUtf8(WString(program, n));
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string beside = folder + "/" + name;
    const std::string installed = folder + "/" + TALVERN_INSTALLED_MODULES + "/" + name;
    // When neither file exists the answer is still the path beside the program, so a returned path
    // is no proof that the file is there.
    return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed
                                                                                     : beside;
}
