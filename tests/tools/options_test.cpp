/*
 * Checks command-line parsing against a small option table: accepted argument lists are compared
 * by option value and leftover operands, refused ones by their exact error text.
 */
#include <gtest/gtest.h>

#include "tools/options.h"

namespace {

// Each entry gives the long name, whether a value is required, the short letter and whether a
// value is optional; json leaves the last two at their defaults.
constexpr OptionSpec kSpecs[] = {
    {"output", true, 'o'},
    {"demo", false, 0, true},
    {"json", false},
};

std::optional<ParsedArgs> Parse(std::vector<std::string> args, std::string* error) {
    const std::span<const OptionSpec> groups[] = {kSpecs};
    return ParsedArgs::Parse(args, groups, error);
}

}  // namespace

TEST(Options, ShortAliasesAndOptionalValues) {
    std::string error;
    auto parsed = Parse({"-o", "out.qvlt", "--demo", "in.mp4"}, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->Value("output"), "out.qvlt");
    EXPECT_EQ(parsed->Value("demo"), "");  // given without a value
    EXPECT_EQ(parsed->Operands(), std::vector<std::string>{"in.mp4"});

    parsed = Parse({"--demo=3", "--output=x"}, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->Value("demo"), "3");
    EXPECT_EQ(parsed->Value("output"), "x");
    EXPECT_TRUE(parsed->Operands().empty());  // --demo never takes the next argument
}

// The short form is resolved before these checks: a bare -o is reported as '--output', and -o
// followed by --output counts as a repeat.
TEST(Options, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"-o"}, "option '--output' needs a value"},
        {{"--json=1"}, "option '--json' takes no value"},
        {{"-o", "a", "--output", "b"}, "option '--output' given more than once"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by the previous one cannot satisfy the
        // comparison.
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error));
        EXPECT_EQ(error, c.message);
    }
}
