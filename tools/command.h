// The commands of the talvern tool. Each command file registers itself with a static
// CommandRegistration, so adding a command touches no other file.
#pragma once

#include "tools/options.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the command could not do its work (bad password, unreadable file, ...)
    kExitUsage = 2,    // the command line was wrong
};

struct Command {
    const char* name;
    const char* summary;  // one line for `talvern --help`
    const char* help;     // the text of `talvern NAME --help`, starting with its usage lines
    int (*run)(const Command& self, const std::vector<std::string>& args);
};

class CommandRegistration {
  public:
    explicit CommandRegistration(const Command& command);
};

// Every registered command, by name.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);

// Parses a command's line against its option groups. On a usage error (reported on
// stderr) or --help (the command's help printed) it returns nothing and *exitStatus
// holds what the command should return.
std::optional<ParsedArgs> ParseCommandLine(const Command& command,
                                           const std::vector<std::string>& args,
                                           std::span<const std::span<const OptionSpec>> groups,
                                           int* exitStatus);

// Reports a wrong command line on stderr; returns kExitUsage.
int UsageError(const Command& command, const std::string& message);
// Reports a failure on stderr in one line; returns kExitFailure.
int Failure(const Command& command, const std::string& message);
