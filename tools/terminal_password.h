// The password typed at the "Authorization" prompt, for a command given no password
// option: asked once to open a file, twice (and compared) to protect a new one.
#pragma once

#include <optional>
#include <string>

#include "tools/password_source.h"

enum class PromptOutcome {
    kEntered,
    kCancelled,    // Escape, or the end of the terminal's input
    kInterrupted,  // Ctrl-C, or SIGINT while the prompt was open
    kNoTerminal,   // no terminal, or one this process is in the background of
    kMismatch,     // the confirmation differed
};

struct PromptedPassword {
    PromptOutcome outcome = PromptOutcome::kNoTerminal;
    std::optional<SecretBytes> password;
};

// `confirmNote`: empty to ask once; otherwise the password is asked again with this note
// and both must match. `note` goes with the first prompt (may be empty). Notes are shown
// on standard error under the dialog's caption, only when there is a dialog.
PromptedPassword AskPassword(const std::string& note, const std::string& confirmNote);
