/*
 * Keeps the tool's one table of commands and the helpers that commands share for parsing and for
 * reporting errors. CommandRegistration objects with static storage fill the table before main
 * runs, and FindCommand and Commands read it afterwards. ParseCommandLine sends bad lines through
 * UsageError, so the message and the exit status stay the same across commands.
 */
#include "tools/command.h"

#include <algorithm>
#include <cstdio>

namespace {

std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
    std::vector<Command>& commands = Registry();
    // The lambda builds a std::string because comparing two const char* names would order them by
    // address, not by text.
    auto at = std::lower_bound(
        commands.begin(), commands.end(), command,
        [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    commands.insert(at, command);
}

const std::vector<Command>& Commands() {
    return Registry();
}

const Command* FindCommand(const std::string& name) {
    for (const Command& command : Registry()) {
        // The pointer refers into the vector, so a later registration would invalidate it.
        if (name == command.name) return &command;
    }
    return nullptr;
}

int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "talvern %s: %s\nTry 'talvern %s --help'.\n", command.name,
                 message.c_str(), command.name);
    return kExitUsage;
}

int Failure(const Command& command, const std::string& message) {
    std::fprintf(stderr, "talvern %s: %s\n", command.name, message.c_str());
    return kExitFailure;
}

std::optional<ParsedArgs> ParseCommandLine(const Command& command,
                                           const std::vector<std::string>& args,
                                           std::span<const std::span<const OptionSpec>> groups,
                                           int* exitStatus) {
    std::string error;
    std::optional<ParsedArgs> parsed = ParsedArgs::Parse(args, groups, &error);
    if (!parsed) {
        *exitStatus = UsageError(command, error);
        return std::nullopt;
    }
    if (parsed->Help()) {
        std::printf("%s", command.help);
        *exitStatus = kExitSuccess;
        return std::nullopt;
    }
    return parsed;
}
