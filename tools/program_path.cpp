#include "tools/program_path.h"

#include "platform/module_loader.h"
#include "platform/wstring.h"

std::string BesideProgram(const std::string& name) {
    WCHAR program[4096];
    const DWORD n = GetModuleFileNameW(nullptr, program, 4096);
    std::string path = WideToUtf8(WString(program, n));
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + name;
}
