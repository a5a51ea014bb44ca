/*
 * Judges recordings that did not finish, from their content and from their file names.
 * ScanRecordingFile decrypts a file and yields the scan that UnfinishedHint puts into words.
 * LeftoverTarget and LeftoverRecordings work on names alone and are two directions of one naming
 * rule, so a change to the mark or the suffix length affects both.
 */
#include "tools/recording_recovery.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tools/decrypted_image.h"

namespace {

constexpr char kTemporaryMark[] = ".tmp-";
constexpr size_t kTemporarySuffix = 6;  // mkstemp's XXXXXX

}  // namespace

Demux::RecordingScan ScanRecordingFile(const std::string& path, const SecretBytes& password,
                                       std::string* message) {
    std::unique_ptr<DecryptedImage> image;
    if (DecryptedImage::Open(path, password, &image, message, true) !=
        DecryptedImage::Outcome::kOpened) {
        return {};
    }
    Demux::RecordingScan scan = Demux::ScanRecording(*image);
    // A wrong password and a file of another kind look the same at this point, so the message
    // names both.
    if (scan.state == Demux::RecordingScan::State::kNotRecording)
        *message = "wrong password, or '" + path + "' is not a recording";
    return scan;
}

std::string UnfinishedHint(const std::string& path, const Demux::RecordingScan& scan) {
    using State = Demux::RecordingScan::State;
    if (scan.state == State::kUnrecoverable) {
        return "'" + path +
               "' is an unfinished recording that ended before its first checkpoint: "
               "nothing in it can be recovered";
    }
    if (scan.state != State::kUnfinished) return "";
    char span[32];
    std::snprintf(span, sizeof span, "%.1f", static_cast<double>(scan.span) / 1e7);
    return "'" + path + "' is an unfinished recording (the writer was killed or lost power); " +
           "'talvern repair " + path + "' recovers its first " + span + " s";
}

std::string LeftoverTarget(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    const size_t mark = name.rfind(kTemporaryMark);
    // The name must be a dot, at least one character, the mark and exactly six more. For
    // ".rec.qvlt.tmp-Ab12Cd" the mark is at 9 and the length is 9 + 5 + 6 = 20, so the target is
    // the 8 characters from index 1, "rec.qvlt". Searching from the right allows a target that
    // itself contains the mark.
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2 ||
        name.size() != mark + sizeof kTemporaryMark - 1 + kTemporarySuffix) {
        return "";
    }
    return (p.parent_path() / name.substr(1, mark - 1)).string();
}

std::vector<std::string> LeftoverRecordings(const std::string& target) {
    std::vector<std::string> found;
    const std::filesystem::path t(target);
    const std::filesystem::path folder = t.has_parent_path() ? t.parent_path() : ".";
    const std::string prefix = "." + t.filename().string() + kTemporaryMark;
    std::error_code ec;
    // A folder that cannot be opened gives an end iterator, and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + kTemporarySuffix && name.starts_with(prefix) &&
            entry.is_regular_file(ec)) {
            // A target given without a folder gets bare names back, not "./" paths, matching how
            // it was typed.
            found.push_back(
                (t.has_parent_path() ? entry.path() : entry.path().filename()).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}
