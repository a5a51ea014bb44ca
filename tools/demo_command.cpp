// talvern demo [-o DIR]: records built-in content into an encrypted file under a
// generated demo password, plays it back into files, a contact sheet and a trace, and
// says what it made.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tools/command.h"
#include "tools/filter_module.h"
#include "tools/media_loader.h"
#include "tools/options.h"
#include "tools/record_summary.h"

namespace {

// These are the only options accepted; the password options are missing because the demo makes its
// own password.
const OptionSpec kOptions[] = {{"output", true, 'o'}, {"seconds", true}};
constexpr const char* kPasswordVariable = "TALVERN_DEMO_PASSWORD";

// Draws 20 characters evenly from an alphabet that leaves out the look-alikes l, I, O, 0 and 1. It
// holds only letters and digits, so the password can stand between single quotes in the shell
// commands printed at the end.
std::string GeneratedPassword() {
    static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    // The range includes both ends. sizeof counts the closing zero byte, so 58 - 2 = 56 is the
    // index of the last of the 57 characters.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string password;
    for (int i = 0; i < 20; ++i) password += kAlphabet[pick(random)];
    return password;
}

// Looks the command up in the registry and calls it in this process, so it sees the environment
// and the standard output set up here. An unknown name counts as a failure.
int RunCommand(const std::string& name, const std::vector<std::string>& args) {
    const Command* command = FindCommand(name);
    return command == nullptr ? kExitFailure : command->run(*command, args);
}

// Runs a command with its standard output going to `path`.
int RunInto(const std::string& path, const std::string& name,
            const std::vector<std::string>& args) {
    // Text still in the buffer belongs to the old output; without this flush it would land in the
    // file.
    std::fflush(stdout);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return kExitFailure;
    // Keeps a second descriptor for the real standard output, because dup2 closes descriptor 1
    // before reusing it.
    const int saved = dup(1);
    dup2(file, 1);
    close(file);
    const int status = RunCommand(name, args);
    // The command's last output may still be buffered and has to reach the file before descriptor
    // 1 is switched back.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return status;
}

// The size is for display only, so a file that is missing or cannot be read gives 0 instead of an
// exception.
long long FileSize(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<long long>(size);
}

// Records first and plays back second, each through the registered command of that name, then
// prints the sizes and ready-made command lines. A failed step ends the run at once and leaves the
// files made so far in the folder.
int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kOptions};
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (!parsed->Operands().empty()) return UsageError(self, "takes no operands");
    // The playback makes thumbnails: a missing media library is told before recording.
    std::string error;
    if (LoadMediaLibrary(&error) == nullptr) return Failure(self, error);
    // Kept as text and handed on to the record command, as in "--demo=6"; nothing here checks that
    // it is a number.
    const std::string seconds = parsed->Value("seconds").value_or("6");
    const std::filesystem::path folder = parsed->Value("output").value_or("talvern-demo");
    std::error_code failure;
    // Makes the output folder and its "play" folder in one call; folders that already exist are no
    // error, so the demo can run again.
    std::filesystem::create_directories(folder / "play", failure);
    if (failure)
        return Failure(self, "cannot create '" + folder.string() + "': " + failure.message());
    const std::string recording = (folder / "recording.qvlt").string();
    const std::string sheet = (folder / "play" / "thumbnails.png").string();
    const std::string trace = (folder / "play" / "trace.jsonl").string();

    // The password travels to the commands in this process's environment only.
    const std::string password = GeneratedPassword();
    // The last argument replaces a value inherited from the shell, which would otherwise not match
    // the password printed below.
    setenv(kPasswordVariable, password.c_str(), 1);
    // Only the variable's name goes into the arguments, never the password itself.
    const std::vector<std::string> passwordOption = {"--password-env", kPasswordVariable};

    std::printf(
        "Talvern demo: %s s of a moving test pattern and a tone, recorded encrypted and played "
        "back\n\n",
        seconds.c_str());
    // The folder is the demo's own: a run again replaces what the last one made.
    std::vector<std::string> record = {"-y", "-o", recording, "--demo=" + seconds};
    // Recording and playback get the same password option, so the file opens with the key it was
    // written with.
    record.insert(record.end(), passwordOption.begin(), passwordOption.end());
    if (RunCommand("record", record) != kExitSuccess) return Failure(self, "recording failed");

    std::vector<std::string> play = {
        "-y", recording, "-o", (folder / "play").string(), "--thumbnails", sheet, "--trace"};
    play.insert(play.end(), passwordOption.begin(), passwordOption.end());
    // With --trace the samples are printed to standard output, so playback runs with that output
    // sent to trace.jsonl. Recording has no such redirection and can report to the terminal.
    if (RunInto(trace, "play", play) != kExitSuccess) return Failure(self, "playback failed");

    std::printf("\nWhat it made, in %s:\n", folder.c_str());
    std::printf(
        "  recording.qvlt          %-10s the encrypted file: \"QVLT\", then AES-128 of the MP4 "
        "image\n",
        ByteCount(FileSize(recording)).c_str());
    // The names have to match what playback writes into the folder. A name that does not exist is
    // still listed, with a size of 0.
    for (const char* name : {"video1.y4m", "audio2.wav", "thumbnails.png", "trace.jsonl"}) {
        const std::filesystem::path p = folder / "play" / name;
        std::printf("  play/%-18s %s\n", name, ByteCount(FileSize(p)).c_str());
    }
    std::printf(
        "\nDemo password, generated for this run and shown only because it guards demo content:\n  "
        "%s\n",
        password.c_str());
    std::printf("\nTo look at it:\n");
    std::printf("  ffplay %s/play/video1.y4m         # the played-back video\n", folder.c_str());
    std::printf("  ffplay %s/play/audio2.wav         # the tone\n", folder.c_str());
    std::printf("  open %s/play/thumbnails.png       # frames from seeks at even times\n",
                folder.c_str());
    std::printf(
        "  head %s/play/trace.jsonl          # every delivered sample with its times and flags\n",
        folder.c_str());
    // Takes the program from the folder of the filter module, so the printed commands do not
    // depend on the search path.
    const std::string program = std::filesystem::path(FilterModulePath()).parent_path() / "talvern";
    // Setting the variable in front of the command gives it to that one process, since the value
    // set above ends with the demo.
    std::printf("  %s='%s' %s info --password-env %s %s\n", kPasswordVariable, password.c_str(),
                program.c_str(), kPasswordVariable, recording.c_str());
    std::printf("\nTo watch it with nothing decrypted on disk, through a pipe into any player:\n");
    // "-o -" writes one container to standard output, which ContainerFormat makes Matroska when no
    // --format is given.
    std::printf("  %s='%s' %s play --password-env %s %s -o - | ffplay -\n", kPasswordVariable,
                password.c_str(), program.c_str(), kPasswordVariable, recording.c_str());
    std::printf(
        "  (or | mpv -; --realtime paces it for a live consumer;\n"
        "   -o clip.mkv --start S --stop S writes a part of it to a file)\n");
    std::printf(
        "\nTo watch it in a window, with its sound (space pauses, arrows seek, q quits):\n");
    std::printf("  %s='%s' %s play --password-env %s %s --window\n", kPasswordVariable,
                password.c_str(), program.c_str(), kPasswordVariable, recording.c_str());
    return kExitSuccess;
}

// The help here is a string literal, which lives as long as the program, so the table can keep the
// bare pointer.
const CommandRegistration kRegistration(
    {"demo", "record built-in content and play it back",
     "Usage: talvern demo [-o DIR] [--seconds N]\n"
     "Records a moving test pattern and a tone into an encrypted file under a generated demo\n"
     "password, plays it back into a Y4M video, a WAV file, a contact sheet of thumbnails and\n"
     "a JSON trace of every sample, and prints what it made.\n\n"
     "  -o, --output DIR  where the files go (default: talvern-demo)\n"
     "  --seconds N       length of the recording (default: 6)\n",
     &Run});

}  // namespace
