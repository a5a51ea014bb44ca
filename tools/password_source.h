// Where a command takes its password from: a file, an environment variable or an open
// file descriptor, never the command line itself; without any of them, the terminal's
// "Authorization" prompt. The text is UTF-8 on this side and becomes UTF-16LE bytes for
// the key derivation.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/secret_pages.h"
#include "platform/wintypes.h"
#include "tools/options.h"

// Each set in the order file, environment variable, descriptor.
inline constexpr OptionSpec kPasswordOptions[] = {
    {"password-file", true},
    {"password-env", true},
    {"password-fd", true},
};
inline constexpr OptionSpec kNewPasswordOptions[] = {
    {"new-password-file", true},
    {"new-password-env", true},
    {"new-password-fd", true},
};

inline constexpr char kPasswordHelp[] =
    "Password (at most one of these; without one it is asked for on the terminal, twice\n"
    "when it protects a new file):\n"
    "  --password-file FILE  the content of FILE, without one trailing newline\n"
    "  --password-env VAR    the value of the environment variable VAR\n"
    "  --password-fd N       everything read from file descriptor N, without one trailing "
    "newline\n";

// Password bytes, kept in secret pages (out of core dumps and swap) and wiped when they go.
class SecretBytes {
  public:
    explicit SecretBytes(size_t size) : bytes_(size) {}
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    BYTE* data() { return bytes_.data(); }
    const BYTE* data() const { return bytes_.data(); }
    LONG size() const { return static_cast<LONG>(bytes_.size()); }

  private:
    std::vector<BYTE, SecretAllocator<BYTE>> bytes_;
};

// The UTF-16LE bytes of UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<SecretBytes> PasswordFromText(const std::string& text);

struct PasswordResult {
    std::optional<SecretBytes> password;
    bool none = false;        // no source given
    bool usageError = false;  // several given, or a descriptor that is not a number
    std::string error;        // why there is no password
};

// The password the options of one set (kPasswordOptions or kNewPasswordOptions) name.
PasswordResult ReadPassword(const ParsedArgs& args,
                            std::span<const OptionSpec, 3> options = kPasswordOptions);

enum class PasswordUse {
    kOpen,     // an existing file: asked once
    kProtect,  // a new file or a new password: asked twice and compared
};

struct Command;
// The password for `file` from the command line's options, or else from the prompt; when
// there is none (reported on stderr in one line naming the file, as a usage error or a
// failure) nothing, with *exitStatus holding what the command returns. With `noneGiven`,
// having no option and no terminal is not reported but flagged there.
std::optional<SecretBytes> CommandPassword(
    const Command& command, const ParsedArgs& args, const std::string& file, PasswordUse use,
    int* exitStatus, bool* noneGiven = nullptr,
    std::span<const OptionSpec, 3> options = kPasswordOptions);
