// Where a command takes its password from: a file, an environment variable or an open
// file descriptor, never the command line itself. The text is UTF-8 on this side and
// becomes UTF-16LE bytes for the key derivation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "tools/options.h"

inline constexpr OptionSpec kPasswordOptions[] = {
    {"password-file", true},
    {"password-env", true},
    {"password-fd", true},
};

inline constexpr char kPasswordHelp[] =
    "Password (exactly one of these):\n"
    "  --password-file FILE  the content of FILE, without one trailing newline\n"
    "  --password-env VAR    the value of the environment variable VAR\n"
    "  --password-fd N       everything read from file descriptor N, without one trailing "
    "newline\n";

// Password bytes that are wiped when they go.
class SecretBytes {
  public:
    explicit SecretBytes(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const BYTE* data() const { return bytes_.data(); }
    LONG size() const { return static_cast<LONG>(bytes_.size()); }

  private:
    std::vector<BYTE> bytes_;
};

// The UTF-16LE bytes of UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<SecretBytes> PasswordFromText(const std::string& text);

struct PasswordResult {
    std::optional<SecretBytes> password;
    bool usageError = false;  // no source or several given
    std::string error;        // why there is no password
};

PasswordResult ReadPassword(const ParsedArgs& args);

struct Command;
// The password a command line names; when there is none (reported on stderr, as a usage
// error or a failure) nothing, with *exitStatus holding what the command returns.
std::optional<SecretBytes> CommandPassword(const Command& command, const ParsedArgs& args, int* exitStatus);
