// The window library's one exported symbol.
#include "tools/window/window_library.h"
#include "tools/window/window_player.h"

namespace {

class Library final : public WindowLibrary {
  public:
    std::unique_ptr<PlayerWindow> OpenWindow(std::string* error) const override {
        return WindowPlayer::Open(error);
    }
};

}  // namespace

// C linkage leaves the symbol unmangled, so that a lookup by the plain text in kWindowLibraryEntry
// can find it; the two spellings must stay equal.
extern "C" __attribute__((visibility("default"))) const WindowLibrary* TalvernWindowLibrary() {
    static const Library library;
    return &library;
}
