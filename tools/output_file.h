// A file written under a temporary name in the folder of its final name and renamed into
// place only when complete, so that a failed or interrupted command leaves nothing behind.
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
    // Renames the temporary file to the final name.
    [[nodiscard]] bool Commit(std::string* error);

  private:
    OutputFile(std::string temporary, std::string final)
        : temporary_(std::move(temporary)), final_(std::move(final)) {}

    std::string temporary_;  // empty once committed or moved from
    std::string final_;
};
