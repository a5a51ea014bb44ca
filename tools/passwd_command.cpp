// talvern passwd FILE: protects an encrypted file with another password.
#include <cstdio>

#include "tools/command.h"
#include "tools/file_crypt.h"
#include "tools/output_file.h"
#include "tools/unlocked_file.h"

namespace {

const OptionSpec kOptions[] = {{"any-content", false}};

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kNewPasswordOptions, kOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 1) return UsageError(self, "needs one encrypted FILE");
    const std::string& path = parsed->Operands()[0];
    if (!CheckOutputTarget(path, &error)) return Failure(self, error);
    // The old password must open the file for certain: a wrong one that the padding lets
    // through would otherwise turn the file into noise under the new password.
    std::optional<UnlockedFile> file =
        UnlockFile(self, *parsed, path, !parsed->Has("any-content"), &status);
    if (!file) return status;
    std::optional<SecretBytes> password = CommandPassword(
        self, *parsed, path, PasswordUse::kProtect, &status, nullptr, kNewPasswordOptions);
    if (!password) return status;

    // Written beside the file and renamed over it: a failure at any point leaves the file
    // as it was.
    const CryptResult result = ReencryptFile(*file->image, path, path, *password);
    return result.outcome == CryptOutcome::kDone ? kExitSuccess
                                                 : Failure(self, path + ": " + result.message);
}

const std::string kHelp =
    std::string(
        "Usage: talvern passwd [PASSWORD OPTION] [NEW PASSWORD OPTION] [--any-content] FILE\n"
        "Protects the encrypted file FILE with a new password. The current password is\n"
        "checked first; the new one is asked twice on the terminal unless a new password\n"
        "option gives it. FILE is re-encrypted into a temporary file beside it, which then\n"
        "replaces it in one step: a failure leaves FILE as it was.\n\n"
        "  --any-content              accept a file whose content is not MP4\n\n") +
    kPasswordHelp +
    "New password (at most one of these):\n"
    "  --new-password-file FILE   the content of FILE, without one trailing newline\n"
    "  --new-password-env VAR     the value of the environment variable VAR\n"
    "  --new-password-fd N        everything read from file descriptor N, without one\n"
    "                             trailing newline\n";

const CommandRegistration kRegistration({"passwd", "protect an encrypted file with a new password",
                                         kHelp.c_str(), &Run});

}  // namespace
