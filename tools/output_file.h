// A file written under a temporary name in the folder of its final name and renamed into
// place only when complete, so that a failed or interrupted command leaves nothing behind
// and a finished one survives a power loss.
#pragma once

#include <optional>
#include <string>

// Whether `path` can become a command's output, checked before any long work: a folder, a
// name in a missing folder or in a folder the user cannot write is refused with a message.
// Every command that writes a file asks this first.
[[nodiscard]] bool CheckOutputTarget(const std::string& path, std::string* error);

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
