/*
 * Loads the window library on the first call and answers later calls from the stored pointer or
 * failure text.
 */
#include "tools/window_loader.h"

#include "tools/library_loader.h"

const WindowLibrary* LoadWindowLibrary(std::string* error) {
    static std::string failure;
    static const WindowLibrary* const library = static_cast<const WindowLibrary*>(
        LoadToolLibrary("window library", "talvern-window.so", kWindowLibraryEntry, &failure));
    if (library == nullptr) *error = failure;
    return library;
}
