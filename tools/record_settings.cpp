/*
 * Turns the arguments of the record command into a RecordSettings, or into an exit status when
 * they cannot be used. Parsing comes first, then the output, the lengths and the stream selection,
 * and the first problem ends the reading. The parsed line is kept inside the settings, because the
 * password is chosen from it later.
 */
#include "tools/record_settings.h"

#include <cstdlib>

#include "mp4base/reference_time.h"
#include "tools/output_file.h"
#include "tools/password_source.h"

namespace {

// Only demo sets the fourth field: its value may be left out, as in --demo against --demo=5.
constexpr OptionSpec kRecordOptions[] = {
    {"output", true, 'o'}, {"demo", false, 0, true},
    {"checkpoint", true},  {"sync", false},
    {"map", true},         {"vn", false},
    {"an", false},
};
constexpr REFERENCE_TIME kDefaultDemo = 10 * Mp4::kUnitsPerSecond;

// --demo[=SECONDS]: ten seconds without a value; false when the value is no length.
bool ReadDemo(const std::string& seconds, REFERENCE_TIME* demo) {
    char* end = nullptr;
    const double s = seconds.empty() ? 10.0 : std::strtod(seconds.c_str(), &end);
    // The whole text must be a number: "5s" leaves end at the s and is refused. Written as !(s >
    // 0), the test refuses NaN too, and the limit of one day also keeps infinity out of the
    // conversion to an integer.
    if (!seconds.empty() && (end == nullptr || *end != 0 || !(s > 0) || s > 24 * 3600))
        return false;
    *demo = seconds.empty() ? kDefaultDemo : static_cast<REFERENCE_TIME>(s * Mp4::kUnitsPerSecond);
    return true;
}

// --checkpoint S: zero (never) or more seconds.
bool ReadCheckpoint(const std::string& seconds, REFERENCE_TIME* interval) {
    char* end = nullptr;
    const double s = std::strtod(seconds.c_str(), &end);
    // The empty text needs its own test: strtod reads it as 0 with end at the terminator, which
    // would pass for a valid "never". Unlike for the demo, 0 itself is allowed.
    if (seconds.empty() || *end != 0 || !(s >= 0) || s > 24 * 3600) return false;
    *interval = static_cast<REFERENCE_TIME>(s * Mp4::kUnitsPerSecond);
    return true;
}

}  // namespace

std::optional<RecordSettings> ReadRecordSettings(const Command& self,
                                                 const std::vector<std::string>& args,
                                                 int* status) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kRecordOptions,
                                                  kOverwriteOptions};
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, status);
    if (!parsed) return std::nullopt;
    // Stores the exit status and yields the empty result in one expression, so each check below is
    // a single return.
    const auto refuse = [status](int exitStatus) {
        *status = exitStatus;
        return std::nullopt;
    };
    RecordSettings settings;
    settings.args = std::move(*parsed);
    // Refers to the copy inside settings, since `parsed` has been moved from.
    const ParsedArgs& line = settings.args;
    settings.out = line.Value("output").value_or("");
    if (settings.out.empty()) return refuse(UsageError(self, "needs -o OUT"));
    const std::optional<Overwrite> overwrite = OverwriteChoice(line);
    if (!overwrite) return refuse(UsageError(self, "give only one of -y and -n"));
    std::string error;
    // The second check runs only when the first passes, so `error` tells of the check that failed.
    if (!CheckSeekableOutput(settings.out, &error) ||
        !CheckNewOutput(settings.out, *overwrite, &error))
        return refuse(Failure(self, error));
    if (line.Has("demo") && !ReadDemo(*line.Value("demo"), &settings.demo))
        return refuse(UsageError(self, "--demo takes a number of seconds"));
    // Must follow the reading of --demo: a demo length other than zero makes a command without
    // inputs valid.
    if (line.Operands().empty() && settings.demo == 0)
        return refuse(UsageError(self, "needs an input, or --demo"));
    // Without the option the settings keep their own default; a given 0 replaces it and turns
    // checkpoints off.
    if (line.Has("checkpoint")) {
        REFERENCE_TIME interval = 0;
        if (!ReadCheckpoint(*line.Value("checkpoint"), &interval))
            return refuse(UsageError(self, "--checkpoint takes a number of seconds"));
        settings.checkpoint = interval;
    }
    settings.sync = line.Has("sync");
    std::optional<StreamSelection> selection =
        StreamSelection::Parse(line.Value("map"), line.Has("vn"), line.Has("an"), &error);
    // A selection that cannot be parsed is a usage error; whether it fits the inputs shows only
    // once they are open.
    if (!selection) return refuse(UsageError(self, error));
    settings.selection = std::move(*selection);
    return settings;
}
