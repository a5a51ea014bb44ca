// talvern encrypt IN OUT: stores a plain file (normally an MP4 image) as an encrypted file.
#include <cstdio>

#include "tools/command.h"
#include "tools/file_crypt.h"
#include "tools/output_file.h"
#include "tools/stream_target.h"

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
    const bool streamOut = IsStreamOutput(output);
    if (!streamOut && !CheckNewOutput(output, *overwrite, &error)) return Failure(self, error);
    std::optional<SecretBytes> password =
        CommandPassword(self, *parsed, output, PasswordUse::kProtect, &status);
    if (!password) return status;

    // Standard input is taken into a file first, whose length the encryption needs; a
    // stream output gets the encrypted file once it is complete, since its last block is
    // written again as the image grows.
    std::string input = parsed->Operands()[0];
    const bool spooled = input == "-" || streamOut;
    std::optional<SpoolFolder> spool = spooled ? SpoolFolder::Create(&error) : std::nullopt;
    if (spooled && !spool) return Failure(self, error);
    if (input == "-") {
        if (!spool->TakeStandardInput("in", &error)) return Failure(self, error);
        input = spool->File("in");
    }
    const CryptResult result =
        EncryptFile(input, streamOut ? spool->File("out") : output, *password);
    if (result.outcome != CryptOutcome::kDone) return Failure(self, result.message);
    if (streamOut && !CopyToStream(spool->File("out"), output, &error)) return Failure(self, error);
    return kExitSuccess;
}

const std::string kHelp =
    std::string(
        "Usage: talvern encrypt [PASSWORD OPTION] [-y|-n] IN OUT\n"
        "Stores the plain file IN (normally an MP4 image) as the encrypted file OUT:\n"
        "the magic \"QVLT\", then IN encrypted with AES-128 (ECB) under a key derived\n"
        "from the password. OUT appears only once it is complete. IN or OUT may be '-':\n"
        "standard input or output; an OUT that is a FIFO, a terminal or a device is\n"
        "written in place.\n\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"encrypt", "store a plain file as an encrypted file",
                                         kHelp.c_str(), &Run});

}  // namespace
