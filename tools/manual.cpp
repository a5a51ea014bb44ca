/*
 * Generates the man page and the completion script from the registered commands. The page copies
 * each help text line by line through RoffLine; the script scans the same texts with OptionsIn.
 * The way a help text is laid out therefore decides what both contain, and an option it doesn't
 * mention is not completed.
 */
#include "tools/manual.h"

#include <cctype>
#include <set>
#include <string>

#include "tools/command.h"

namespace {

// Text safe in a man page: backslashes doubled, a leading dot or quote escaped.
std::string RoffLine(const std::string& line) {
    // Dashes are escaped too, so that options keep a plain ASCII minus: "--json" becomes
    // "\-\-json".
    std::string out;
    for (char c : line) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A dot or quote in the first column would make the line a roff request; \& prints nothing and
    // moves it off that column.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// The options a help text names: every "--word" and every "-x" that starts a word.
std::set<std::string> OptionsIn(const std::string& help) {
    // The set drops repeats and sorts, so the script comes out the same on every build.
    std::set<std::string> options;
    for (size_t i = 0; i + 1 < help.size(); ++i) {
        // Only a dash after a space, "[" or a newline, or at the very start, begins an option. The
        // one inside "read-only" does not, nor does one after "|" or "(".
        if (help[i] != '-' ||
            (i > 0 && help[i - 1] != ' ' && help[i - 1] != '[' && help[i - 1] != '\n'))
            continue;
        size_t end = i + 1;
        if (help[end] == '-') ++end;
        const size_t start = end;
        while (end < help.size() &&
               (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        const bool longForm = start == i + 2;
        // "--json" and "-h" are taken; "-abc" is not, as a short option has exactly one character,
        // and neither is a bare "-" or "--".
        if (end > start && (longForm || end == start + 1)) options.insert(help.substr(i, end - i));
        // The loop's own increment then goes on at end, behind the word just read.
        i = end - 1;
    }
    return options;
}

}  // namespace

void PrintManPage(FILE* out) {
    std::fprintf(out,
                 ".TH TALVERN 1 \"\" \"talvern %s\" \"User Commands\"\n"
                 ".SH NAME\ntalvern \\- record and play back password\\-protected MP4 files\n"
                 ".SH SYNOPSIS\n.B talvern\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIARGS\\fR]\n"
                 ".SH COMMANDS\n",
                 TALVERN_VERSION);
    for (const Command& command : Commands())
        std::fprintf(out, ".TP\n.B %s\n%s\n", command.name, RoffLine(command.summary).c_str());
    for (const Command& command : Commands()) {
        // Between .nf and .fi the lines are not refilled, which keeps the columns of the help
        // text.
        std::fprintf(out, ".SH TALVERN %s\n.nf\n", RoffLine(command.name).c_str());
        const std::string help = command.help;
        size_t from = 0;
        // A final newline adds no empty line, and a last line without one is still printed.
        while (from < help.size()) {
            const size_t newline = help.find('\n', from);
            const std::string line = help.substr(
                from, newline == std::string::npos ? std::string::npos : newline - from);
            std::fprintf(out, "%s\n", RoffLine(line).c_str());
            if (newline == std::string::npos) break;
            from = newline + 1;
        }
        std::fprintf(out, ".fi\n");
    }
    std::fprintf(out,
                 ".SH EXIT STATUS\n0 on success, 1 when the command could not do its work, 2 for a "
                 "wrong command line.\n");
}

void PrintBashCompletion(FILE* out) {
    std::string names;
    for (const Command& command : Commands())
        names += std::string(names.empty() ? "" : " ") + command.name;
    std::fprintf(out,
                 "# bash completion for talvern, made from its help texts\n"
                 "_talvern() {\n"
                 "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
                 "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                 "        COMPREPLY=($(compgen -W \"%s help --help --version\" -- \"$cur\"))\n"
                 "        return\n"
                 "    fi\n"
                 "    local options=\n"
                 "    case ${COMP_WORDS[1]} in\n",
                 names.c_str());
    for (const Command& command : Commands()) {
        std::string options;
        for (const std::string& option : OptionsIn(command.help)) options += " " + option;
        // One case branch per command, with --help put in front for each: a help text naming
        // --json and --samples gives "--help --json --samples".
        std::fprintf(out, "        %s) options=\"--help%s\" ;;\n", command.name, options.c_str());
    }
    std::fprintf(out,
                 "        help) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n"
                 "    esac\n"
                 "    if [[ $cur == -* ]]; then\n"
                 "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                 "    else\n"
                 "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                 "    fi\n"
                 "}\n"
                 "complete -o filenames -F _talvern talvern\n",
                 names.c_str());
}
