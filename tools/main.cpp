// talvern COMMAND [ARGS...]: dispatches to the registered commands.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/manual.h"

namespace {

// The stream is a parameter because help that was asked for goes to stdout, while a bare "talvern"
// gets it on stderr with the usage exit code.
void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: talvern COMMAND [OPTIONS] [ARGS]\n"
                 "Records and plays back password-protected MP4 files.\n\nCommands:\n");
    for (const Command& command : Commands())
        std::fprintf(out, "  %-12s %s\n", command.name, command.summary);
    std::fprintf(out,
                 "\nRun 'talvern help COMMAND' or 'talvern COMMAND --help' for the options of a "
                 "command,\n'talvern --version' for the version.\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (args[0] == "--version") {
        std::printf("talvern %s\n", TALVERN_VERSION);
        return kExitSuccess;
    }
    // Made at build time for the installed manual page and shell completion.
    if (args[0] == "help" && args.size() == 2 && args[1] == "--man") {
        PrintManPage(stdout);
        return kExitSuccess;
    }
    if (args[0] == "help" && args.size() == 2 && args[1] == "--bash-completion") {
        PrintBashCompletion(stdout);
        return kExitSuccess;
    }
    if (args[0] == "help" && args.size() == 2) {
        const Command* command = FindCommand(args[1]);
        if (command == nullptr) {
            std::fprintf(stderr, "talvern: '%s' is not a command.\nTry 'talvern --help'.\n",
                         args[1].c_str());
            return kExitUsage;
        }
        // Printed through "%s", so a percent sign in a help text is not taken for a conversion.
        std::printf("%s", command->help);
        return kExitSuccess;
    }
    // "help" with two or more words after it also ends here and shows the general list.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(stdout);
        return kExitSuccess;
    }
    const Command* command = FindCommand(args[0]);
    if (command == nullptr) {
        std::fprintf(stderr, "talvern: '%s' is not a command.\nTry 'talvern --help'.\n",
                     args[0].c_str());
        return kExitUsage;
    }
    // The command gets only what follows its name: for "info --json a.mp4" that is "--json" and
    // "a.mp4". Its return value becomes the exit code.
    return command->run(*command, std::vector<std::string>(args.begin() + 1, args.end()));
}
