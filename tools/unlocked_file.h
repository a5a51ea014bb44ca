// An encrypted file opened for a command: the magic checked before a password is asked,
// the password from the options or the prompt, the image unlocked. Every way this fails
// is reported in one line naming the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "demux/movie.h"
#include "tools/decrypted_image.h"
#include "tools/password_source.h"

struct Command;

struct UnlockedFile {
    std::unique_ptr<DecryptedImage> image;
    std::optional<SecretBytes> password;
};

// Nothing when it fails, with *exitStatus holding what the command returns. With
// `locked`, a file that is a Talvern file but for which no password was given (no option,
// no terminal) is returned without a key and *locked set, and nothing is reported.
// `shownAs`: the name messages give the file (path when empty), such as "-".
std::optional<UnlockedFile> UnlockFile(const Command& command, const ParsedArgs& args,
                                       const std::string& path, bool requireMp4, int* exitStatus,
                                       bool* locked = nullptr, const std::string& shownAs = "");

// Whether the movie of an unlocked file has a track to play; when not, the damage is
// reported (which part, and for each track left out, why). Tracks left out beside
// playable ones are named on stderr.
// An unfinished recording is told as such, with the command that recovers it.
bool CheckMovie(const Command& command, const std::string& path, const SecretBytes& password,
                const Demux::Movie& movie, int* exitStatus);
