// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path File(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::vector<BYTE> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes);
