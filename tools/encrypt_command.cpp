// talvern encrypt IN OUT: stores a plain file (normally an MP4 image) as an encrypted file.
#include <cstdio>

#include "tools/command.h"
#include "tools/file_crypt.h"
#include "tools/output_file.h"

namespace {

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kOverwriteOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 2)
        return UsageError(self, "needs an input and an output file");
    const std::string& output = parsed->Operands()[1];
    const std::optional<Overwrite> overwrite = OverwriteChoice(*parsed);
    if (!overwrite) return UsageError(self, "give only one of -y and -n");
    if (!CheckNewOutput(output, *overwrite, &error)) return Failure(self, error);
    std::optional<SecretBytes> password =
        CommandPassword(self, *parsed, output, PasswordUse::kProtect, &status);
    if (!password) return status;

    const CryptResult result = EncryptFile(parsed->Operands()[0], output, *password);
    return result.outcome == CryptOutcome::kDone ? kExitSuccess : Failure(self, result.message);
}

const std::string kHelp =
    std::string(
        "Usage: talvern encrypt [PASSWORD OPTION] IN OUT\n"
        "Stores the plain file IN (normally an MP4 image) as the encrypted file OUT:\n"
        "the magic \"QVLT\", then IN encrypted with AES-128 (ECB) under a key derived\n"
        "from the password. OUT appears only once it is complete.\n\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"encrypt", "store a plain file as an encrypted file",
                                         kHelp.c_str(), &Run});

}  // namespace
