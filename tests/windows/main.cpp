// Runs one check of the Windows module inside Wine: wine_checks.exe COMMAND ARGS...
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/wstring.h"
#include "tests/windows/checks.h"

namespace {

struct CheckCommand {
    const char* name;
    int (*run)(const Args& args);
};

constexpr CheckCommand kCommands[] = {
    {"registered", CheckRegistered},
    {"unregistered", CheckUnregistered},
    {"play", Play},
    {"dialog", PlayWithDialog},
    {"record", Record},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end as on Linux, so that traces compare byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    Args args;
    for (int i = 2; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
    const std::string name = argc > 1 ? WideToUtf8(argv[1]) : "";
    for (const CheckCommand& command : kCommands) {
        if (name == command.name) return command.run(args);
    }
    std::fprintf(
        stderr,
        "usage: wine_checks COMMAND ARGS (registered, unregistered, play, dialog, record)\n");
    return 2;
}
