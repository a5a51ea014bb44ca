// A file written under a temporary name in the folder of its final name and renamed into
// place only when complete, so that a failed or interrupted command leaves nothing behind
// and a finished one survives a power loss.
#pragma once

#include <optional>
#include <string>

#include "tools/options.h"

// Whether `path` can become a command's output, checked before any long work: a folder, a
// name in a missing folder or in a folder the user cannot write is refused with a message.
// Every command that writes a file asks this first.
[[nodiscard]] bool CheckOutputTarget(const std::string& path, std::string* error);

// -y and -n, as ffmpeg takes them.
inline constexpr OptionSpec kOverwriteOptions[] = {
    {"overwrite", false, 'y'},
    {"no-overwrite", false, 'n'},
};
inline constexpr char kOverwriteHelp[] =
    "  -y, --overwrite       replace an existing output file without asking\n"
    "  -n, --no-overwrite    never replace an existing output file\n"
    "Without either, an existing output file is replaced only when the answer to the\n"
    "question on the terminal is yes, and never without a terminal.\n";

enum class Overwrite { kAsk, kAlways, kNever };

// The choice the command line makes; nullopt when it gives both.
std::optional<Overwrite> OverwriteChoice(const ParsedArgs& args);

// CheckOutputTarget, and an existing output is replaced only as `overwrite` says: always,
// never, or when the user answers yes on the terminal. Asked before any work.
[[nodiscard]] bool CheckNewOutput(const std::string& path, Overwrite overwrite, std::string* error);

// A recording is completed by writing back into it (box sizes, the movie at the end), so
// its output must be a regular file: never standard output, a FIFO or a device.
[[nodiscard]] bool CheckSeekableOutput(const std::string& path, std::string* error);

class OutputFile {
  public:
    // Creates the temporary file (mode 0600); nullopt with a message when that fails.
    static std::optional<OutputFile> Create(const std::string& finalPath, std::string* error);
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    const std::string& TemporaryPath() const { return temporary_; }
    // Flushes the temporary file to the disk, renames it to the final name and flushes the
    // folder, so that a success survives a power loss.
    [[nodiscard]] bool Commit(std::string* error);

  private:
    OutputFile(std::string temporary, std::string final, int slot)
        : temporary_(std::move(temporary)), final_(std::move(final)), slot_(slot) {}

    std::string temporary_;  // empty once committed or moved from
    std::string final_;
    int slot_;  // where a signal handler finds the temporary name; -1 for none
};
