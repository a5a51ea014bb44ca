// talvern play FILE --window: the recording shown in a window with its sound, through a
// graph of the demultiplexer, a decoder per track (the media library's) and the window
// library's renderers, the sound renderer being the graph's clock.
#pragma once

#include <memory>
#include <string>

#include "tools/command.h"
#include "tools/media/media_library.h"
#include "tools/password_source.h"
#include "tools/play_settings.h"
#include "tools/window/window_library.h"

// Puts the keyed demultiplexer and a source of `path` into the graph, and its first video
// and first audio track through the media library's decoders into the window's renderers
// (a track that cannot be decoded or heard is told on stderr and left out); false with
// the reason when no track can be played.
bool BuildWindowGraph(IGraphBuilder* graph, IBaseFilter* demuxer, const std::string& path,
                      PlayerWindow& window, const MediaLibrary& media, std::string* error);
// The window system opened, with the libraries a window needs loaded, before anything is
// asked: null with a one-line reason (no display, a library missing).
std::unique_ptr<PlayerWindow> OpenPlayerWindow(std::string* error);
// The command's exit status: 0 at the end or when the user quit, 1 with a message on
// stderr when playing failed.
int PlayInWindow(const Command& self, const PlaySettings& s, const SecretBytes& password,
                 PlayerWindow& window);
