// Standard input and output, and outputs that are not regular files (a FIFO, a terminal,
// /dev/null, or a symbolic link to one): these are read or written in place as streams,
// never replaced by a new file.
#pragma once

#include <optional>
#include <string>

// "-", or an existing path that is not a regular file once links are followed.
bool IsStreamOutput(const std::string& path);

// Writes everything to `path` taken as a stream output ("-": standard output); false with
// a message when that fails.
bool CopyToStream(const std::string& from, const std::string& path, std::string* error);
// Writes `count` bytes to an open stream output.
bool WriteToStream(int fd, const void* data, size_t count);
// Opens a stream output for writing ("-": standard output); -1 with a message when not.
int OpenStream(const std::string& path, std::string* error);
void CloseStream(int fd);

// A private folder in the temporary folder, removed with what it holds when it goes: for
// a stream that must be read twice (the input of decrypt) or written out only once
// complete (the output of encrypt).
class SpoolFolder {
  public:
    static std::optional<SpoolFolder> Create(std::string* error);
    ~SpoolFolder();
    SpoolFolder(SpoolFolder&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    SpoolFolder(const SpoolFolder&) = delete;
    SpoolFolder& operator=(const SpoolFolder&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Copies standard input into File(name).
    bool TakeStandardInput(const std::string& name, std::string* error) const;

  private:
    explicit SpoolFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};
