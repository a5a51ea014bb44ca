// The window of `talvern play --window`: SDL's video and events, all on the thread that
// calls Open and Play (SDL requires the window's thread for both), the two renderers it
// makes for a graph, and the keys that control the graph.
//
// Keys: space pauses and resumes, left/right seek 5 s and up/down 60 s through the graph's
// IMediaSeeking, [ and ] halve and double the rate (1/8 to 8), q and Esc quit, as does
// closing the window. The title shows the position and the duration.
//
// Threads: the window's thread runs the loop and makes every call on the graph; a relay
// thread waits on the graph's event handle and posts an SDL event for the loop to read the
// graph's events, then waits until the loop has read them; the renderers post a picture
// event from their streaming threads. SDL_PushEvent is the only SDL call off the window's
// thread, and it is made for that.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com_holder.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaseeking.h"
#include "tools/window/audio_renderer.h"
#include "tools/window/video_renderer.h"
#include "tools/window/window_library.h"

class WindowPlayer;

// Told what the player does, on the window's thread (tests watch the player through it).
class PlayerObserver {
  public:
    virtual ~PlayerObserver() = default;
    // Playing has begun: the window is shown and the graph runs.
    virtual void Started(WindowPlayer&) {}
    // A picture is on screen.
    virtual void Presented(WindowPlayer&, const VideoPicture&) {}
    // The loop handled an event (keys pushed by a test are seen done here).
    virtual void Handled(WindowPlayer&) {}
};

class WindowPlayer : public PlayerWindow {
  public:
    // Opens SDL's video; null with a one-line reason when there is no display.
    static std::unique_ptr<WindowPlayer> Open(std::string* error);
    ~WindowPlayer() override;
    WindowPlayer(const WindowPlayer&) = delete;
    WindowPlayer& operator=(const WindowPlayer&) = delete;

    // The renderers to connect the graph's decoded pins to (the player keeps a reference).
    IBaseFilter* VideoRenderer() override { return video_; }
    IBaseFilter* AudioRenderer() override { return audio_; }
    std::string AudioError() override { return audio_->OpenError(); }
    int Play(IGraphBuilder* graph, const std::string& name, std::string* error) override {
        return Play(graph, name, nullptr, error);
    }
    CSdlAudioRenderer* Audio() { return audio_; }
    CSdlVideoRenderer* Video() { return video_; }

    // Shows the window (the video's size) and plays the graph until the end, q, Esc or the
    // window's closing; 0, or 1 with the reason when the graph failed.
    int Play(IGraphBuilder* graph, const std::string& name, PlayerObserver* observer,
             std::string* error);

    // For the observer: the window's size, and its pixels as RGB24.
    void WindowSize(int* width, int* height);
    bool Screenshot(std::vector<Uint8>* rgb, int* width, int* height);
    // What a key press does, as the loop does it.
    void Key(SDL_Keycode key);
    bool Paused() const { return paused_; }
    double Rate() const { return rate_; }
    IMediaControl* Control() { return control_.get(); }
    // The media time of what is shown (or heard, without video).
    REFERENCE_TIME Position();

  private:
    WindowPlayer();
    void Present(const VideoPicture& picture);
    void Seek(REFERENCE_TIME to);
    void UpdateTitle();
    // Reads the graph's events; false when playing is over (result in *result).
    bool GraphEvents(int* result, std::string* error);

    Uint32 presentEvent_ = 0;
    Uint32 graphEvent_ = 0;
    Uint32 tickEvent_ = 0;
    CSdlVideoRenderer* video_ = nullptr;
    CSdlAudioRenderer* audio_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    ComHolder<IMediaControl> control_;
    ComHolder<IMediaSeeking> seeking_;
    ComHolder<IMediaEvent> events_;
    ComHolder<IMediaSeeking> position_;  // the renderer whose position is shown
    std::string name_;
    bool paused_ = false;
    bool quit_ = false;
    double rate_ = 1.0;
    std::string title_;
};
