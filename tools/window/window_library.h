// The window library, talvern-window.so: the on-screen player of `talvern play --window`
// (tools/window/), the only part of the tool that uses SDL2, loaded beside the program by
// that command alone, as the media library is for FFmpeg.
#pragma once

#include <memory>
#include <string>

#include "platform/ifiltergraph.h"

class PlayerWindow {
  public:
    virtual ~PlayerWindow() = default;
    // The renderers to connect decoded pins to: I420 pictures and 16-bit PCM.
    virtual IBaseFilter* VideoRenderer() = 0;
    virtual IBaseFilter* AudioRenderer() = 0;
    // Why the sound device refused the audio connection, if it did.
    virtual std::string AudioError() = 0;
    // Shows the window and plays the graph until the end or the user quits; 0, or 1 with
    // the reason.
    virtual int Play(IGraphBuilder* graph, const std::string& name, std::string* error) = 0;
};

class WindowLibrary {
  public:
    // SDL's video opened on the calling thread, which must make every later call; null
    // with a one-line reason when there is no display.
    virtual std::unique_ptr<PlayerWindow> OpenWindow(std::string* error) const = 0;

  protected:
    ~WindowLibrary() = default;  // static in the library: never deleted by the host
};

constexpr char kWindowLibraryEntry[] = "TalvernWindowLibrary";
using WindowLibraryEntry = const WindowLibrary* (*)();
