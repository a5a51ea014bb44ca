/*
 * Parses the map text into picks, then applies them to the opened inputs in two passes. Parse
 * checks only the form, since it knows no inputs; Apply first checks each pick against the real
 * streams, then leaves out what no pick matches. An empty list of picks means that no map was
 * given.
 */
#include "tools/stream_selection.h"

#include <charconv>
#include <memory>

namespace {

// from_chars skips no blanks and may stop early, so the end is compared too: "12" passes, while
// "1x", "-1" and a number too large for int fail.
bool Number(const std::string& text, int* value) {
    if (text.empty()) return false;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return failure == std::errc() && end == text.data() + text.size() && *value >= 0;
}

std::string KindWord(char kind) {
    return kind == 'v' ? "video" : kind == 'a' ? "audio" : "";
}

}  // namespace

std::optional<StreamSelection> StreamSelection::Parse(const std::optional<std::string>& map,
                                                      bool noVideo, bool noAudio,
                                                      std::string* error) {
    StreamSelection selection;
    selection.noVideo_ = noVideo;
    selection.noAudio_ = noAudio;
    if (!map) return selection;
    size_t from = 0;
    for (;;) {
        // Each round takes the text up to the next comma. An empty entry, as in "0:1,,v" or an
        // empty map, is neither a letter nor a number and ends in the error below.
        const size_t comma = map->find(',', from);
        const std::string entry =
            map->substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        Pick pick;
        std::string stream = entry;
        const size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            if (!Number(entry.substr(0, colon), &pick.input)) {
                *error = "--map: '" + entry + "' names no input";
                return std::nullopt;
            }
            stream = entry.substr(colon + 1);
        }
        if (stream == "v" || stream == "a") {
            pick.kind = stream[0];
        } else if (!Number(stream, &pick.index)) {
            *error = "--map takes INPUT:STREAM, INPUT:v, INPUT:a, v or a, not '" + entry + "'";
            return std::nullopt;
        }
        // A bare number means a stream of the first input: "2" is the same as "0:2". A bare "v" or
        // "a" keeps -1 and so covers all inputs.
        if (pick.index >= 0 && pick.input < 0) pick.input = 0;
        selection.picks_.push_back(pick);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return selection;
}

bool StreamSelection::Apply(std::vector<std::unique_ptr<MediaInput>>& inputs,
                            std::string* error) const {
    for (const Pick& pick : picks_) {
        // The cast keeps the comparison signed; compared with an unsigned size, the -1 that stands
        // for all inputs would become huge and be refused.
        if (pick.input >= static_cast<int>(inputs.size())) {
            *error = "--map: there is no input " + std::to_string(pick.input);
            return false;
        }
        if (pick.index >= 0) {
            const std::vector<InputStream>& streams = inputs[pick.input]->Streams();
            if (pick.index >= static_cast<int>(streams.size())) {
                *error = "--map: input " + std::to_string(pick.input) + " has no stream " +
                         std::to_string(pick.index);
                return false;
            }
            const InputStream& s = streams[pick.index];
            if (!s.usable) {
                *error = s.name + " was selected but cannot be recorded: " + s.why;
                return false;
            }
        } else {
            // One usable stream of the kind is enough, in the named input or, with -1, in
            // whichever input has it.
            bool found = false;
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (pick.input >= 0 && pick.input != static_cast<int>(i)) continue;
                for (const InputStream& s : inputs[i]->Streams())
                    found = found || (s.usable && s.kind == pick.kind);
            }
            if (!found) {
                *error = "--map: no " + KindWord(pick.kind) + " stream can be recorded";
                return false;
            }
        }
    }
    // Streams are left out only after all picks have passed, so an Apply that fails has changed no
    // input.
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<InputStream>& streams = inputs[i]->Streams();
        for (size_t position = 0; position < streams.size(); ++position) {
            const InputStream& s = streams[position];
            bool selected = picks_.empty();
            for (const Pick& pick : picks_) {
                const bool input = pick.input < 0 || pick.input == static_cast<int>(i);
                // An index, when given, decides alone; kind is still 0 in such a pick.
                const bool stream = pick.index >= 0 ? pick.index == s.index : pick.kind == s.kind;
                selected = selected || (input && stream);
            }
            // Comes after the picks so that it overrides them: with noVideo_ set, a video stream
            // picked by its index is still left out.
            if ((s.kind == 'v' && noVideo_) || (s.kind == 'a' && noAudio_)) selected = false;
            if (!selected) inputs[i]->LeaveOut(position);
        }
    }
    return true;
}
