// talvern info FILE [--json] [--samples]: what the reader core makes of an encrypted file:
// the movie's duration and, per track it accepts, the pin name, timing, picture or sound
// and the media types its pin offers.
#include <cstdio>
#include <string>

#include "demux/movie.h"
#include "mp4base/box_type.h"
#include "tools/command.h"
#include "tools/time_text.h"
#include "tools/track_facts.h"
#include "tools/unlocked_file.h"

namespace {

// Names stand here without their dashes, the form in which Run asks for them with Has().
constexpr OptionSpec kInfoOptions[] = {
    {"json", false},
    {"samples", false},
};

// A four-character code as text; bytes outside printable ASCII as JSON escapes.
std::string CodeText(DWORD code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            // An escape is six characters and a terminator, as c is at most 0xFF.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text += escaped;
        }
    }
    return text;
}

// A subtype by its four-character code when it has one (first letter in the lowest byte).
std::string SubtypeText(const GUID& subtype) {
    // A subtype that is not built on a code is shown as its whole GUID. For H264 Data1 is
    // 0x34363248, 'H' lowest, so the bytes are swapped to 0x48323634 before CodeText reads them
    // from the top.
    if (!IsFourccSubtype(subtype)) return GuidToString(subtype);
    const DWORD code = subtype.Data1;
    // A value of 16 bits is a number rather than four letters: 1 is shown as 0x0001, where
    // CodeText would give four escapes.
    if (code < 0x10000) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%04X", static_cast<unsigned>(code));
        return tag;
    }
    return CodeText(Mp4::SwapCodeOrder(code));
}

// Format blocks without a short name here keep their GUID, so they can still be told apart.
std::string FormatTypeText(const GUID& format) {
    if (format == FORMAT_VideoInfo) return "VideoInfo";
    if (format == FORMAT_VideoInfo2) return "VideoInfo2";
    if (format == FORMAT_MPEG2Video) return "MPEG2Video";
    if (format == FORMAT_WaveFormatEx) return "WaveFormatEx";
    return GuidToString(format);
}

// Collects the whole output in one string, in either form. It writes only fields; the braces and
// brackets around them are up to the caller, who must keep them balanced.
struct Printer {
    bool json;
    std::string out;

    void Add(const std::string& text) { out += text; }
    // The value goes in unchanged, so for JSON it must already be valid there: a number or array
    // with quoted false, or text that needs no escaping with quoted true. The first field of an
    // object passes first, which leaves out the comma. Text output ignores both flags.
    void Field(const char* name, const std::string& value, bool quoted, bool first = false) {
        if (json) {
            out += std::string(first ? "" : ", ") + "\"" + name +
                   "\": " + (quoted ? "\"" + value + "\"" : value);
        } else {
            out += std::string("  ") + name + ": " + value + "\n";
        }
    }
    void Number(const char* name, LONGLONG value, bool first = false) {
        Field(name, std::to_string(value), false, first);
    }
};

// In JSON this adds only the members of an object; Run writes the braces around them. The field
// names are the same in both forms, so a renamed field changes for scripts that read either one.
void PrintTrack(Printer& p, Demux::Track& track, bool samples) {
    Demux::TrackFormat& format = track.Format();
    if (!p.json) p.Add("\n");
    p.Field("name", track.Name(), true, true);
    p.Number("index", track.Index());
    p.Field("type", format.IsVideo() ? "video" : "audio", true);
    p.Field("format", CodeText(format.EntryType()), true);
    p.Number("timescale", track.MediaTimescale());
    p.Number("sample_count", track.Locator().SampleCount());
    p.Number("start_offset_100ns", track.StartOffset());
    CMediaType type;
    // Type 0 is asked for ahead of the list below because the channels and rate of an audio track
    // are taken from its format block.
    const bool typed = format.GetMediaType(&type, 0);
    if (format.IsVideo()) {
        p.Number("width", format.Width());
        p.Number("height", format.Height());
    } else if (typed && type.FormatLength() >= sizeof(WAVEFORMATEX)) {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
        p.Number("channels", wave->nChannels);
        p.Number("sample_rate", wave->nSamplesPerSec);
    }
    std::string types;
    // The list ends at the first index that GetMediaType refuses. Each call fills the same object
    // again, so nothing that points into the earlier type may be used from here on.
    for (LONG i = 0; format.GetMediaType(&type, i); ++i) {
        const std::string subtype = SubtypeText(*type.Subtype());
        const std::string block = FormatTypeText(*type.FormatType());
        if (p.json) {
            types += std::string(i == 0 ? "" : ", ") + "{\"subtype\": \"" + subtype +
                     "\", \"format_type\": \"" + block + "\"}";
        } else {
            types += std::string(i == 0 ? "" : ", ") + subtype + " (" + block + ")";
        }
    }
    // A track that offers no type gives [] in JSON and "none" in text. The array is complete JSON
    // already, hence not quoted.
    p.Field("media_types", p.json ? "[" + types + "]" : (types.empty() ? "none" : types), false);
    if (p.json) {
        // For people, beside the fields above for programs.
        const TrackFacts facts = DescribeTrack(track);
        p.Field("codec", facts.codec, true);
        // An unknown profile or level leaves its key out, so readers of the JSON must not count on
        // either.
        if (!facts.profile.empty()) p.Field("profile", facts.profile, true);
        if (!facts.level.empty()) p.Field("level", facts.level, true);
        if (format.IsVideo()) {
            char rate[32];
            // Six significant digits, trailing zeros dropped: 30000/1001 gives 29.97 and 25 gives
            // 25. It goes in unquoted, as a JSON number.
            std::snprintf(rate, sizeof rate, "%.6g", facts.frameRate);
            p.Field("frame_rate", rate, false);
        }
        p.Number("bit_rate", facts.bitRate);
        p.Field("language", facts.language, true);
    }
    if (!samples) return;
    Demux::SampleLocator& locator = track.Locator();
    Demux::SampleTimeIndex& times = track.Times();
    if (p.json) p.Add(", \"samples\": [");
    for (LONG i = 0; i < locator.SampleCount(); ++i) {
        const bool sync = track.SyncSamples().IsSync(i);
        // The longest JSON line is 146 characters: 68 of fixed text, 2 for the separator, 60 for
        // three 64-bit numbers, 11 for the size and 5 for "false". Count again when adding a
        // field.
        char line[200];
        // Both format strings take the same six arguments in the same order; in text the separator
        // is empty. A change to one needs the same change in the other.
        std::snprintf(line, sizeof line,
                      p.json ? "%s{\"offset\": %lld, \"size\": %d, \"time_100ns\": %lld, "
                               "\"duration_100ns\": %lld, "
                               "\"sync\": %s}"
                             : "%s    %lld %d %lld %lld %s\n",
                      p.json && i > 0 ? ", " : "", static_cast<long long>(locator.SampleOffset(i)),
                      static_cast<int>(locator.SampleSize(i)),
                      static_cast<long long>(times.SampleTime(i)),
                      static_cast<long long>(times.SampleDuration(i)), sync ? "true" : "false");
        // Added with the first sample, so a track without samples gets no heading in text, while
        // JSON still gets an empty array.
        if (!p.json && i == 0) p.Add("  samples (offset size time_100ns duration_100ns sync):\n");
        p.Add(line);
    }
    if (p.json) p.Add("]");
}

// Each step that ends the command early leaves its exit code in status. Nothing is printed to
// stdout here until the movie has passed CheckMovie, so a failure never leaves half a JSON object
// behind.
int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kInfoOptions};
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 1) return UsageError(self, "needs one encrypted file");
    const std::string& path = parsed->Operands()[0];
    bool locked = false;
    std::optional<UnlockedFile> file = UnlockFile(self, *parsed, path, true, &status, &locked);
    if (!file) return status;
    // A file that stays locked is still a successful answer, with its size alone. This has to come
    // before the movie is built and the password is used.
    if (locked) {
        const LONGLONG size = file->image->StoredSize();
        if (parsed->Has("json")) {
            std::printf(
                "{\"talvern\": true, \"locked\": true, \"size\": %lld, \"summary\": "
                "\"Talvern encrypted recording, %lld bytes\"}\n",
                static_cast<long long>(size), static_cast<long long>(size));
        } else {
            std::printf("Talvern encrypted recording, %lld bytes\n", static_cast<long long>(size));
        }
        return kExitSuccess;
    }
    // The movie is built on the image that file holds; file is declared earlier and therefore
    // outlives it.
    Demux::Movie movie(file->image->Root());
    if (!CheckMovie(self, path, *file->password, movie, &status)) return status;
    Printer p{parsed->Has("json"), ""};
    const LONGLONG stored = file->image->StoredSize();
    const double seconds = static_cast<double>(movie.Duration()) / 1e7;
    // An average over the whole stored file, not only its samples: 1,000,000 bytes over 8 seconds
    // give 1,000,000 bits per second. A movie without duration gives 0 instead of a division by
    // zero.
    const LONGLONG bitRate =
        seconds > 0 ? static_cast<LONGLONG>(static_cast<double>(stored) * 8 / seconds) : 0;
    if (p.json) {
        p.Add("{\"duration_100ns\": " + std::to_string(movie.Duration()) + ", \"duration\": \"" +
              TimeText(movie.Duration()) + "\", \"size\": " + std::to_string(stored) +
              ", \"bit_rate\": " + std::to_string(bitRate) + ", \"tracks\": [");
    } else {
        // For people first: what the recording is, then each track in one line.
        p.Add(path + ": Talvern encrypted recording, " + std::to_string(stored) + " bytes, " +
              TimeText(movie.Duration()) + ", " + BitRateText(bitRate) + "\n");
        for (const Demux::TrackPtr& track : movie.Tracks())
            p.Add("  " + track->Name() + ": " + FactsLine(*track, DescribeTrack(*track)) + "\n");
        // People see tracks counted from one, so index 2 reads "track 3"; the JSON list below
        // keeps the index from zero.
        for (const Demux::Movie::LeftOut& track : movie.LeftOutTracks())
            p.Add("  track " + std::to_string(track.index + 1) +
                  " left out: " + track.reason.Text() + "\n");
        p.Add("\nduration_100ns: " + std::to_string(movie.Duration()) + "\n");
    }
    for (size_t i = 0; i < movie.Tracks().size(); ++i) {
        if (p.json) p.Add(i == 0 ? "{" : ", {");
        PrintTrack(p, *movie.Tracks()[i], parsed->Has("samples"));
        if (p.json) p.Add("}");
    }
    if (p.json) {
        // Reasons are the reader's own words and numbers: nothing in them needs escaping.
        p.Add("], \"left_out\": [");
        for (size_t i = 0; i < movie.LeftOutTracks().size(); ++i) {
            const Demux::Movie::LeftOut& track = movie.LeftOutTracks()[i];
            p.Add(std::string(i == 0 ? "" : ", ") + "{\"index\": " + std::to_string(track.index) +
                  ", \"reason\": \"" + track.reason.Text() + "\"}");
        }
        p.Add("]}\n");
    }
    // Written by length and not as a format string, so a percent sign in a path or track name
    // comes out as it is.
    std::fwrite(p.out.data(), 1, p.out.size(), stdout);
    return kExitSuccess;
}

// Must stay above kRegistration, which takes a pointer to its characters: objects of one source
// file are initialised in the order of their definitions.
const std::string kHelp =
    std::string(
        "Usage: talvern info [PASSWORD OPTION] [--json] [--samples] FILE\n"
        "Shows what the reader makes of the encrypted file FILE: the movie's duration and,\n"
        "per track it can play, the pin name, kind, sample entry type, media timescale,\n"
        "sample count, start offset, picture size or channels and rate, and the media\n"
        "types its pin offers. Times are in 100-nanosecond units.\n"
        "  --json     one JSON object instead of text\n"
        "  --samples  every sample too: offset, size, time, duration, key frame\n\n") +
    kPasswordHelp;

const CommandRegistration kRegistration({"info", "show the tracks of an encrypted file",
                                         kHelp.c_str(), &Run});

}  // namespace
