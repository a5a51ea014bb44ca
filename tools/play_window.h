// talvern play FILE --window: the recording shown in a window with its sound, through a
// graph of the demultiplexer, a decoder per track (the media library's) and the window
// library's renderers, the sound renderer being the graph's clock.
#pragma once

#include <memory>
#include <string>

#include "tools/command.h"
#include "tools/password_source.h"
#include "tools/play_settings.h"
#include "tools/window/window_library.h"

// The window system opened, with the libraries a window needs loaded, before anything is
// asked: null with a one-line reason (no display, a library missing).
std::unique_ptr<PlayerWindow> OpenPlayerWindow(std::string* error);
// The command's exit status: 0 at the end or when the user quit, 1 with a message on
// stderr when playing failed.
int PlayInWindow(const Command& self, const PlaySettings& s, const SecretBytes& password,
                 PlayerWindow& window);
