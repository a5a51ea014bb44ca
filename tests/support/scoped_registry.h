// Points the registry at a fresh file in a temporary folder for the lifetime of the
// object, so that tests never touch the user's registry and never see each other's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

class ScopedRegistry {
  public:
    ScopedRegistry() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "talvern-reg-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        const char* old = getenv("TALVERN_REGISTRY");
        if (old != nullptr) saved_ = old;
        hadOld_ = old != nullptr;
        setenv("TALVERN_REGISTRY", File().c_str(), 1);
    }
    ~ScopedRegistry() {
        if (hadOld_) {
            setenv("TALVERN_REGISTRY", saved_.c_str(), 1);
        } else {
            unsetenv("TALVERN_REGISTRY");
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

    std::string File() const { return (dir_ / "registry").string(); }

  private:
    std::filesystem::path dir_;
    std::string saved_;
    bool hadOld_ = false;
};
