/*
 * Loads the media library once, through function-local statics, and gives every later call the
 * same pointer or the same saved failure message.
 */
#include "tools/media_loader.h"

#include "tools/library_loader.h"

namespace {

constexpr const char* kLibraryName = "talvern-media.so";

}  // namespace

const MediaLibrary* LoadMediaLibrary(std::string* error) {
    static std::string failure;
    static const MediaLibrary* const library = static_cast<const MediaLibrary*>(
        LoadToolLibrary("media library", kLibraryName, kMediaLibraryEntry, &failure));
    if (library == nullptr) *error = failure;
    return library;
}
