/*
 * Turns a library's file name into the pointer its entry point returns; any failure gives null and
 * a message.
 */
#include "tools/library_loader.h"

#include <filesystem>

#include "platform/module_loader.h"
#include "platform/wstring.h"
#include "tools/program_path.h"

const void* LoadToolLibrary(const char* what, const char* file, const char* entry,
                            std::string* error) {
    const std::string path = BesideProgram(file);
    const std::string failure = std::string("cannot load the ") + what + " " + path + ": ";
    HMODULE module = LoadLibraryW(Utf8ToWide(path).c_str());
    if (module == nullptr) {
        // Only chooses the wording; the error_code form keeps a failed check from throwing.
        std::error_code ec;
        *error = failure + (std::filesystem::exists(path, ec)
                                ? "not a loadable library, or a library it needs is missing"
                                : "no such file");
        return nullptr;
    }
    using Entry = const void* (*)();
    auto function = reinterpret_cast<Entry>(GetProcAddress(module, entry));
    // A missing entry point and one that returns null are treated alike.
    const void* result = function != nullptr ? function() : nullptr;
    if (result == nullptr) {
        // Unloaded on failure only: after success the result may point into the library.
        FreeLibrary(module);
        *error = failure + "it has no entry point " + entry;
    }
    return result;
}
