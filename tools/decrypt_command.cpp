// talvern decrypt IN OUT: recovers the plain image of an encrypted file.
#include <cstdio>

#include "tools/command.h"
#include "tools/file_crypt.h"
#include "tools/output_file.h"
#include "tools/stream_target.h"
#include "tools/unlocked_file.h"

namespace {

// A flag without a value; its absence is what makes Run ask for an MP4 image.
const OptionSpec kOptions[] = {{"any-content", false}};

// Checks go from cheap to costly: the command line, then the output name, then the input and its
// password, and only then the decryption. The first one that fails decides the exit status, and
// DecryptFile is not reached.
int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kOptions, kOverwriteOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 2)
        return UsageError(self, "needs an input and an output file");
    const std::optional<Overwrite> overwrite = OverwriteChoice(*parsed);
    if (!overwrite) return UsageError(self, "give only one of -y and -n");
    const std::string& input = parsed->Operands()[0];
    const std::string& output = parsed->Operands()[1];
    // A stream output such as '-' has no earlier file to protect, so the overwrite check is for
    // ordinary names only.
    if (!IsStreamOutput(output) && !CheckNewOutput(output, *overwrite, &error))
        return Failure(self, error);
    // Standard input is read twice (the last block first): it is taken into a file.
    std::optional<SpoolFolder> spool = input == "-" ? SpoolFolder::Create(&error) : std::nullopt;
    // An empty spool with '-' as input means that its folder could not be created; error then
    // already holds the reason.
    if (input == "-" && (!spool || !spool->TakeStandardInput("in", &error)))
        return Failure(self, error);
    std::optional<UnlockedFile> file =
        UnlockFile(self, *parsed, spool ? spool->File("in") : input, !parsed->Has("any-content"),
                   &status, nullptr, input);
    if (!file) return status;

    // DecryptFile reports through its result, so the input's name is put in front of the message
    // here.
    const CryptResult result = DecryptFile(*file->image, output);
    return result.outcome == CryptOutcome::kDone ? kExitSuccess
                                                 : Failure(self, input + ": " + result.message);
}

// Must stay above kRegistration: objects in one source file are initialised in order of
// definition, and the registration takes a pointer into this string. The string is constant and
// has static storage, so the pointer kept in the command table stays valid while commands run.
const std::string kHelp =
    std::string(
        "Usage: talvern decrypt [PASSWORD OPTION] [--any-content] [-y|-n] IN OUT\n"
        "Writes the plain image stored in the encrypted file IN to OUT. A wrong password or a\n"
        "damaged file is reported and leaves no OUT behind. IN or OUT may be '-': standard\n"
        "input or output; an OUT that is a FIFO, a terminal or a device is written in place.\n\n"
        "  --any-content         accept an image that does not start with an MP4 box (for files\n"
        "                        that 'talvern encrypt' made of something other than MP4)\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"decrypt", "write the plain image of an encrypted file",
                                         kHelp.c_str(), &Run});

}  // namespace
