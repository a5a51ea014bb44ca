/*
 * Opens an encrypted file for a command and then judges whether its movie can be played.
 * UnlockFile goes from the image on disk to the password to the decryption and hands back image
 * and password together. CheckMovie takes that password and the parsed movie afterwards. Both ask
 * RepairHint whether damage is really a recording that never finished, and the failures they
 * report themselves set the exit status through Failure.
 */
#include "tools/unlocked_file.h"

#include <cstdio>

#include "tools/command.h"
#include "tools/recording_recovery.h"

namespace {

// The hint naming `talvern repair` when path is a recording that never finished and has
// something to recover; empty otherwise, when the damage itself is what to tell.
std::string RepairHint(const std::string& path, const SecretBytes& password) {
    // The scan's own message is dropped: an empty result sends the caller back to the reason it
    // already has.
    std::string ignored;
    const Demux::RecordingScan scan = ScanRecordingFile(path, password, &ignored);
    if (scan.state != Demux::RecordingScan::State::kUnfinished) return "";
    return UnfinishedHint(path, scan);
}

}  // namespace

std::optional<UnlockedFile> UnlockFile(const Command& command, const ParsedArgs& args,
                                       const std::string& path, bool requireMp4, int* exitStatus,
                                       bool* locked, const std::string& shownAs) {
    const std::string& name = shownAs.empty() ? path : shownAs;
    UnlockedFile file;
    std::string reason;
    if (DecryptedImage::Open(path, &file.image, &reason) != DecryptedImage::Outcome::kOpened) {
        *exitStatus = Failure(command, name + ": " + reason);
        return std::nullopt;
    }
    bool noneGiven = false;
    // Only a caller that passed locked can learn that no password was given. For the others
    // noneGiven stays false, and an absent password returns nothing.
    std::optional<SecretBytes> password =
        CommandPassword(command, args, name, PasswordUse::kOpen, exitStatus,
                        locked != nullptr ? &noneGiven : nullptr);
    if (noneGiven) {
        *locked = true;
        return file;
    }
    if (!password) return std::nullopt;
    // Kept in the result because CheckMovie needs the password again after the unlock.
    file.password.emplace(std::move(*password));
    const DecryptedImage::Outcome unlocked =
        file.image->Unlock(*file.password, requireMp4, &reason);
    if (unlocked != DecryptedImage::Outcome::kOpened) {
        // Only damage earns a second look at the file; other outcomes keep the reason from Unlock.
        // A hint replaces the whole message, name included.
        const std::string hint = unlocked == DecryptedImage::Outcome::kDamaged
                                     ? RepairHint(path, *file.password)
                                     : std::string();
        *exitStatus = Failure(command, hint.empty() ? name + ": " + reason : hint);
        return std::nullopt;
    }
    return file;
}

bool CheckMovie(const Command& command, const std::string& path, const SecretBytes& password,
                const Demux::Movie& movie, int* exitStatus) {
    std::string leftOut;
    for (const Demux::Movie::LeftOut& track : movie.LeftOutTracks()) {
        // Indexes count from 0 and messages from 1, so index 1 is told as track 2.
        leftOut += std::string(leftOut.empty() ? "" : "; ") + "track " +
                   std::to_string(track.index + 1) + " is left out: " + track.reason.Text();
    }
    if (!movie.Tracks().empty()) {
        if (!leftOut.empty())
            std::fprintf(stderr, "talvern %s: %s: %s\n", command.name, path.c_str(),
                         leftOut.c_str());
        return true;
    }
    // Tried before the wording about damage below, which is reached only when there is no hint to
    // give.
    const std::string hint = RepairHint(path, password);
    if (!hint.empty()) {
        *exitStatus = Failure(command, hint);
        return false;
    }
    const std::string damaged = path + ": damaged Talvern file: the image decrypts, but ";
    const Demux::ParseStatus& problem = movie.Problem();
    // Three cases follow: the parse failed, it found no tracks, or it left out every track it
    // found, and then their reasons are the message.
    if (!problem) {
        // Without moov the writer never finished: say so rather than only what is missing.
        const bool unfinished =
            problem.What() == Demux::Fault::kMissing && std::string(problem.Box()) == "moov";
        *exitStatus = Failure(command, damaged + problem.Text() +
                                           (unfinished ? ": the recording was not finished" : ""));
    } else if (leftOut.empty()) {
        *exitStatus = Failure(command, damaged + "the movie has no tracks");
    } else {
        *exitStatus = Failure(command, damaged + leftOut);
    }
    return false;
}
