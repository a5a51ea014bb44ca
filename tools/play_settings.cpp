/*
 * Turns a play command line into a checked PlaySettings. After the parse, the checks run in an
 * order where later ones build on earlier ones: the output decides the format, and the format
 * decides which other options are allowed. Each refusal after the parse goes through one lambda
 * that sets *status and returns nothing, so the first wrong option ends the reading. Whether
 * output files may be written is checked last, once the options agree with each other.
 */
#include "tools/play_settings.h"

#include <cstdlib>

#include "tools/container_export.h"
#include "tools/output_file.h"
#include "tools/password_source.h"
#include "tools/time_text.h"

namespace {

constexpr OptionSpec kPlayOptions[] = {
    {"start", true},     {"stop", true},        {"rate", true},
    {"trace", false},    {"output", true, 'o'}, {"thumbnails", true},
    {"realtime", false}, {"format", true},      {"window", false},
};

// An option that was not given counts as success and leaves *value alone, so the default in
// PlaySettings stays.
bool ParseTimeOption(const std::optional<std::string>& text, REFERENCE_TIME* value) {
    return !text || ParseTime(*text, value);
}

// --rate R: a positive number up to 1000.
bool ReadRate(const std::string& text, double* rate) {
    char* end = nullptr;
    *rate = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "1.5x" stops at the x and is refused. Empty text reads as 0
    // and fails the lower bound, and "nan" fails both comparisons.
    return *end == 0 && *rate > 0 && *rate <= 1000;
}

}  // namespace

std::optional<PlaySettings> ReadPlaySettings(const Command& self,
                                             const std::vector<std::string>& args, int* status) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kPlayOptions,
                                                  kOverwriteOptions};
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, status);
    if (!parsed) return std::nullopt;
    const auto refuse = [status](int exitStatus) {
        *status = exitStatus;
        return std::nullopt;
    };
    PlaySettings s;
    s.args = std::move(*parsed);
    // Refers to the copy in s, since `parsed` has been moved from.
    const ParsedArgs& line = s.args;
    if (line.Operands().size() != 1) return refuse(UsageError(self, "needs one FILE"));
    s.path = line.Operands()[0];
    if (!ParseTimeOption(line.Value("start"), &s.start))
        return refuse(UsageError(self, "--start takes a time: [[HH:]MM:]SS[.frac]"));
    if (!ParseTimeOption(line.Value("stop"), &s.stop))
        return refuse(UsageError(self, "--stop takes a time: [[HH:]MM:]SS[.frac]"));
    // Has is asked because a stop of 0 stands for "to the end": with the default start, an
    // explicit --stop 0 is refused here instead of taking that meaning.
    if (line.Has("stop") && s.stop <= s.start)
        return refuse(UsageError(self, "--stop must be after --start"));
    if (line.Has("rate") && !ReadRate(*line.Value("rate"), &s.rate))
        return refuse(UsageError(self, "--rate takes a positive number"));
    s.options.trace = line.Has("trace");
    s.output = line.Value("output").value_or("");
    std::string error;
    if (!s.output.empty()) {
        // Failure shows in the error text, not in an empty format: no format and no error means
        // that the output is a folder.
        s.format = ContainerFormat(s.output, line.Value("format"), &error);
        if (!error.empty()) return refuse(UsageError(self, error));
    } else if (line.Has("format")) {
        return refuse(UsageError(self, "--format needs -o FILE or -o -"));
    }
    s.toStdout = s.format && s.output == "-";
    if (s.toStdout && s.options.trace)
        return refuse(UsageError(self, "--trace and -o - both use stdout"));
    // Their index is written at the end, into what was written before: a pipe cannot.
    if (s.toStdout && (*s.format == "mp4" || *s.format == "mov"))
        return refuse(UsageError(self, "-o - writes mkv, nut or ts: MP4 and MOV need a file"));
    // Without -o this stays empty, and the sinks then write no track files.
    if (!s.format) s.options.outputDir = s.output;
    // Sound stamped at another rate would no longer match its own sample count.
    if (s.format && line.Has("rate"))
        return refuse(UsageError(self, "--rate is for playback, not -o FILE or -o -"));
    s.options.realtime = line.Has("realtime");
    s.window = line.Has("window");
    if (s.window && (!s.output.empty() || s.options.trace || line.Has("thumbnails")))
        return refuse(
            UsageError(self, "--window plays on screen: not with -o, --trace or --thumbnails"));
    s.thumbnails = line.Value("thumbnails").value_or("");
    s.options.thumbnails = !s.thumbnails.empty();
    const std::optional<Overwrite> overwrite = OverwriteChoice(line);
    if (!overwrite) return refuse(UsageError(self, "give only one of -y and -n"));
    s.options.overwrite = *overwrite;
    if (s.options.thumbnails && !CheckNewOutput(s.thumbnails, *overwrite, &error))
        return refuse(Failure(self, error));
    // A folder is not checked here; the overwrite choice travels in the options to the place where
    // each track's file is created.
    if (s.format && !s.toStdout && !CheckNewOutput(s.output, *overwrite, &error))
        return refuse(Failure(self, error));
    return s;
}
