/*
 * Turns whichever password source the command line names into UTF-16LE key bytes. CommandPassword
 * asks ReadPassword first and goes to the terminal prompt only when no option was given; a source
 * that was named but failed is reported and never falls back to the prompt. ReadPassword gathers
 * the text from a file, an environment variable or a descriptor, then PasswordFromText checks and
 * converts it. Buffers and strings that held the password on the way are wiped before they are
 * released.
 */
#include "tools/password_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/secure_zero.h"
#include "platform/wstring.h"
#include "tools/command.h"
#include "tools/terminal_password.h"

namespace {

// Far beyond any password typed or generated; a bound on what is read from a file or pipe.
constexpr size_t kMaxPassword = 65536;

// Wipes its text when it goes.
struct SecretText {
    std::string text;
    ~SecretText() { SecureZeroMemory(text.data(), text.size()); }
};

// "--a, --b and --c".
std::string OptionList(std::span<const OptionSpec, 3> options, const char* conjunction) {
    return std::string("--") + options[0].name + ", --" + options[1].name + " " + conjunction +
           " --" + options[2].name;
}

// Takes off one line ending, "\n" or "\r\n": "pw\r\n" becomes "pw", while "pw\n\n" keeps its first
// newline. A lone "\r" at the end goes too.
void DropOneNewline(std::string& text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
}

bool ReadAll(int fd, std::string& text, std::string* error) {
    char buffer[4096];
    // Room for all that is accepted, so that growing never leaves a copy behind.
    text.reserve(kMaxPassword + sizeof buffer);
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            SecureZeroMemory(buffer, sizeof buffer);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Checked after each append: the text held at most 65536 bytes before it and one read adds
        // at most 4096, so the reserved room is never outgrown.
        if (text.size() > kMaxPassword) {
            *error = "longer than " + std::to_string(kMaxPassword) + " bytes";
            SecureZeroMemory(buffer, sizeof buffer);
            return false;
        }
    }
    SecureZeroMemory(buffer, sizeof buffer);
    return true;
}

}  // namespace

std::optional<SecretBytes> PasswordFromText(const std::string& text) {
    WString wide = Utf8ToWide(text);
    std::string back = WideToUtf8(wide);
    const bool valid =
        back == text;  // invalid UTF-8 would turn into U+FFFD, and many texts into one key
    SecureZeroMemory(back.data(), back.size());
    std::optional<SecretBytes> bytes;
    if (valid) {
        bytes.emplace(wide.size() * 2);
        for (size_t i = 0; i < wide.size(); ++i) {
            // Low byte first whatever the machine's byte order: U+00E9 becomes E9 00.
            bytes->data()[2 * i] = static_cast<BYTE>(wide[i] & 0xFF);
            bytes->data()[2 * i + 1] = static_cast<BYTE>(wide[i] >> 8);
        }
    }
    // Reached for valid and invalid text alike, so the wide copy is wiped on both paths.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(WCHAR));
    return bytes;
}

PasswordResult ReadPassword(const ParsedArgs& args, std::span<const OptionSpec, 3> options) {
    PasswordResult result;
    int given = 0;
    // Counts the options present rather than taking the first, so that two sources are a usage
    // error and not a silent choice.
    for (const OptionSpec& spec : options) given += args.Has(spec.name) ? 1 : 0;
    if (given == 0) {
        result.none = true;
        return result;
    }
    if (given > 1) {
        result.usageError = true;
        result.error = "give only one of " + OptionList(options, "and");
        return result;
    }
    // The options are told apart by position alone, so each set must keep the order file,
    // environment variable, descriptor.
    const char* fileOption = options[0].name;
    const char* envOption = options[1].name;
    const char* fdOption = options[2].name;

    // Declared ahead of all the sources so that each return below wipes what was read, including a
    // partial read.
    SecretText secret;
    if (auto file = args.Value(fileOption)) {
        int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.error = "cannot read the password file '" + *file + "': " + std::strerror(errno);
            return result;
        }
        std::string why;
        const bool read = ReadAll(fd, secret.text, &why);
        // Closed before the result is looked at, so a failed read does not leak the descriptor;
        // the reason is already in `why`.
        close(fd);
        if (!read) {
            result.error = "cannot read the password file '" + *file + "': " + why;
            return result;
        }
        DropOneNewline(secret.text);
    } else if (auto variable = args.Value(envOption)) {
        const char* value = std::getenv(variable->c_str());
        if (value == nullptr) {
            result.error = "the environment variable '" + *variable + "' is not set";
            return result;
        }
        // Taken exactly as set: unlike the file and the descriptor, a trailing newline here stays
        // part of the password.
        secret.text = value;
        if (secret.text.size() > kMaxPassword) {
            result.error = "the password is longer than " + std::to_string(kMaxPassword) + " bytes";
            return result;
        }
    } else {
        // Exactly one option was given and it is neither of the other two, so this value is
        // present.
        const std::string number = *args.Value(fdOption);
        int fd = -1;
        auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), fd);
        // The whole word must be a number: "3x" stops at the x and is refused, as are an empty
        // word and "-1".
        if (failure != std::errc() || end != number.data() + number.size() || fd < 0) {
            result.usageError = true;
            result.error = "'" + number + "' is not a file descriptor number";
            return result;
        }
        std::string why;
        if (!ReadAll(fd, secret.text, &why)) {
            result.error = "cannot read the password from descriptor " + number + ": " + why;
            return result;
        }
        DropOneNewline(secret.text);
    }

    // Tested after the newline is dropped, so a file holding just a line break counts as empty.
    if (secret.text.empty()) {
        result.error = "the password is empty";
        return result;
    }
    std::optional<SecretBytes> bytes = PasswordFromText(secret.text);
    if (bytes) {
        result.password.emplace(std::move(*bytes));
    } else {
        result.error = "the password is not valid UTF-8 text";
    }
    return result;
}

std::optional<SecretBytes> CommandPassword(const Command& command, const ParsedArgs& args,
                                           const std::string& file, PasswordUse use,
                                           int* exitStatus, bool* noneGiven,
                                           std::span<const OptionSpec, 3> options) {
    PasswordResult read = ReadPassword(args, options);
    if (read.usageError) {
        *exitStatus = UsageError(command, read.error);
        return std::nullopt;
    }
    if (!read.none) {
        // The status is written only on failure; on success the caller's value stays as it was. A
        // failed read leaves the password empty, so the return below then yields nullopt.
        if (!read.password) *exitStatus = Failure(command, read.error);
        return std::move(read.password);
    }
    const bool protect = use == PasswordUse::kProtect;
    PromptedPassword typed =
        AskPassword(protect ? "A new password for '" + file + "', asked twice." : "",
                    protect ? "Once more, to confirm:" : "");
    switch (typed.outcome) {
        case PromptOutcome::kEntered:
            return std::move(typed.password);
        case PromptOutcome::kNoTerminal:
            // The status is success here although no password is returned, so a caller passing
            // `noneGiven` must check the flag. It is only ever set to true, never cleared, and so
            // has to start out false.
            if (noneGiven != nullptr) {
                *noneGiven = true;
                *exitStatus = kExitSuccess;
                return std::nullopt;
            }
            *exitStatus =
                Failure(command, file + ": no password given: use " + OptionList(options, "or") +
                                     ", or run on a terminal to be asked");
            break;
        case PromptOutcome::kCancelled:
            *exitStatus = Failure(command, file + ": cancelled at the password prompt");
            break;
        case PromptOutcome::kInterrupted:
            *exitStatus = Failure(command, file + ": interrupted at the password prompt");
            break;
        case PromptOutcome::kMismatch:
            *exitStatus = Failure(command, file + ": the two passwords typed differ");
            break;
    }
    // The reported prompt failures end here, with the exit status already set by their case.
    return std::nullopt;
}
