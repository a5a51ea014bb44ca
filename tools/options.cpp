/*
 * Sorts the words of a command line into options, operands and a help flag in one pass from left
 * to right. Parse looks each option up in the spec groups, through Find for long names and
 * FindShort for letters, and stores its value under the long name, so Has and Value work the same
 * for both spellings. The first error ends the pass with a message and no result.
 */
#include "tools/options.h"

namespace {

const OptionSpec* Find(std::span<const std::span<const OptionSpec>> specs,
                       const std::string& name) {
    for (std::span<const OptionSpec> group : specs) {
        for (const OptionSpec& spec : group) {
            if (name == spec.name) return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* FindShort(std::span<const std::span<const OptionSpec>> specs, char letter) {
    for (std::span<const OptionSpec> group : specs) {
        for (const OptionSpec& spec : group) {
            if (spec.shortName != 0 && spec.shortName == letter) return &spec;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<ParsedArgs> ParsedArgs::Parse(const std::vector<std::string>& args,
                                            std::span<const std::span<const OptionSpec>> specs,
                                            std::string* error) {
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed.operands_.insert(parsed.operands_.end(),
                                    args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help_ = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "-") {
            parsed.operands_.push_back(arg);
            continue;
        }
        // An alias must be exactly two characters: "-ofile" and "-o=file" are refused as unknown,
        // not split.
        const OptionSpec* alias =
            arg[1] != '-' && arg.size() == 2 ? FindShort(specs, arg[1]) : nullptr;
        if (arg[1] != '-' && alias == nullptr) {
            *error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        const size_t equals = alias != nullptr ? std::string::npos : arg.find('=');
        // For "--rate=2" the '=' is at index 6, so 4 characters from index 2 give "rate".
        const std::string name =
            alias != nullptr
                ? std::string(alias->name)
                : arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* spec = alias != nullptr ? alias : Find(specs, name);
        if (spec == nullptr) {
            *error = "unknown option '--" + name + "'";
            return std::nullopt;
        }
        // Compared by long name, so a letter and its long form together count as a repeat.
        if (parsed.Has(name)) {
            *error = "option '--" + name + "' given more than once";
            return std::nullopt;
        }
        std::string value;
        // Tested before takesValue: without '=' the value stays empty and the next word is not
        // consumed.
        if (spec->optionalValue) {
            if (equals != std::string::npos) value = arg.substr(equals + 1);
        } else if (spec->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, even with a leading dash, so "-o
                // -" gives the value "-".
                value = args[++i];
            } else {
                *error = "option '--" + name + "' needs a value";
                return std::nullopt;
            }
        } else if (equals != std::string::npos) {
            *error = "option '--" + name + "' takes no value";
            return std::nullopt;
        }
        parsed.values_.emplace(name, std::move(value));
    }
    return parsed;
}

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}
