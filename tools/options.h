// The options and operands of one command line: `--name value`, `--name=value`, `-x value`
// for options with a one-letter alias, `--name[=value]` for optional values, flags,
// `--help` or `-h`, and `--` before operands that start with a dash.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct OptionSpec {
    const char* name;  // without the leading dashes
    bool takesValue;
    char shortName = 0;          // a one-letter alias such as 'o' for -o
    bool optionalValue = false;  // the value may only follow '=' and may be left out
};

class ParsedArgs {
  public:
    // Fails with a message for unknown options, missing values and repeated options.
    static std::optional<ParsedArgs> Parse(const std::vector<std::string>& args,
                                           std::span<const std::span<const OptionSpec>> specs,
                                           std::string* error);

    bool Help() const { return help_; }
    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of an option that takes one; nullopt when it was not given.
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return operands_; }

  private:
    bool help_ = false;
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};
