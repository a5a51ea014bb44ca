#include "tools/media_loader.h"

#include <filesystem>

#include "platform/module_loader.h"
#include "platform/wstring.h"
#include "tools/program_path.h"

namespace {

constexpr const char* kLibraryName = "talvern-media.so";

const MediaLibrary* Load(std::string* error) {
    const std::string path = BesideProgram(kLibraryName);
    const std::string failure = "cannot load the media library " + path + ": ";
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (module == nullptr) {
        std::error_code ec;
        *error = failure + (std::filesystem::exists(path, ec)
                                ? "not a loadable library, or a library it needs is missing"
                                : "no such file");
        return nullptr;
    }
    auto entry = reinterpret_cast<MediaLibraryEntry>(GetProcAddress(module, kMediaLibraryEntry));
    const MediaLibrary* library = entry != nullptr ? entry() : nullptr;
    if (library == nullptr) {
        FreeLibrary(module);
        *error = failure + "it has no entry point " + kMediaLibraryEntry;
    }
    return library;
}

}  // namespace

const MediaLibrary* LoadMediaLibrary(std::string* error) {
    static std::string failure;
    static const MediaLibrary* const library = Load(&failure);
    if (library == nullptr) *error = failure;
    return library;
}
