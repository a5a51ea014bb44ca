/*
 * Plays a filter graph in an SDL window by turning pictures, graph notices, title ticks and keys
 * into SDL events for one loop. Open makes sure there is a display, and the constructor makes the
 * two renderers, which must be connected to the graph before Play looks at them. Play creates the
 * window, cues and runs the graph, and handles events until quit_ is set. Key and Seek steer the
 * graph from inside that loop, sharing paused_ and rate_ with the title.
 */
#include "tools/window/window_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "mp4base/reference_time.h"
#include "platform/evcode.h"
#include "platform/synch.h"

namespace {

constexpr REFERENCE_TIME kUnits = Mp4::kUnitsPerSecond;
constexpr DWORD kCueMs = 5000;  // longest wait for the first picture after a seek
constexpr Uint32 kTitleMs = 250;
constexpr double kSlowest = 0.125;
constexpr double kFastest = 8.0;

// SDL calls this on a timer thread, so it only posts an event and leaves the title to the loop.
// The event type travels as the pointer's value, not as an address, and returning the interval
// keeps the timer going.
Uint32 SDLCALL Tick(Uint32 interval, void* type) {
    SDL_Event event{};
    event.type = static_cast<Uint32>(reinterpret_cast<uintptr_t>(type));
    SDL_PushEvent(&event);
    return interval;
}

// Drops fractions of a second and shows negative times as zero: 75 seconds give "1:15" and 3725
// seconds give "1:02:05".
std::string Clock(REFERENCE_TIME t) {
    const long long seconds = std::max<REFERENCE_TIME>(0, t) / kUnits;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace

std::unique_ptr<WindowPlayer> WindowPlayer::Open(std::string* error) {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // A driver named in SDL_VIDEODRIVER skips this test, since it may need neither display
    // variable.
    if (chosen == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        *error = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        *error = std::string("no display to open a window on (") + SDL_GetError() + ")";
        // The error text is copied above, before SDL shuts down. Quitting also undoes subsystems
        // that started before the one that failed.
        SDL_Quit();
        return nullptr;
    }
    // SDL falls back to drivers that draw nowhere; only one asked for by name is taken.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (chosen == nullptr && (driver == "offscreen" || driver == "dummy")) {
        *error = "no display to open a window on (only SDL's " + driver + " driver started)";
        SDL_Quit();
        return nullptr;
    }
    return std::unique_ptr<WindowPlayer>(new WindowPlayer);
}

WindowPlayer::WindowPlayer() {
    // One call reserves three consecutive event types. They must exist before the video renderer
    // is created, because it is given the first one to post.
    presentEvent_ = SDL_RegisterEvents(3);
    graphEvent_ = presentEvent_ + 1;
    tickEvent_ = presentEvent_ + 2;
    video_ = CSdlVideoRenderer::Create(presentEvent_);
    audio_ = CSdlAudioRenderer::Create();
}

WindowPlayer::~WindowPlayer() {
    // The interfaces are dropped by hand because members are otherwise destroyed after this body,
    // when the renderers have been released and SDL has shut down. The texture, its renderer and
    // the window then go in order of dependence.
    position_.reset();
    control_.reset();
    seeking_.reset();
    events_.reset();
    video_->NonDelegatingRelease();
    audio_->NonDelegatingRelease();
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_Quit();
}

int WindowPlayer::Play(IGraphBuilder* graph, const std::string& name, PlayerObserver* observer,
                       std::string* error) {
    name_ = name;
    graph->QueryInterface(IID_IMediaControl, control_.OutVoid());
    graph->QueryInterface(IID_IMediaSeeking, seeking_.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events_.OutVoid());
    // The results of the three queries are not looked at; an empty holder is what shows that an
    // interface is lacking.
    if (!control_ || !seeking_ || !events_) {
        *error = "the graph cannot be run";
        return 1;
    }
    // Without video the audio renderer supplies the position, and a black 480 by 120 window
    // carries the title and takes the keys.
    const bool hasVideo = video_->GetPin(0)->IsConnected();
    CBaseRenderer* shown = hasVideo ? static_cast<CBaseRenderer*>(video_) : audio_;
    shown->NonDelegatingQueryInterface(IID_IMediaSeeking, position_.OutVoid());
    const int width = hasVideo ? video_->Width() : 480;
    const int height = hasVideo ? video_->Height() : 120;
    window_ = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_SHOWN);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        *error = std::string("cannot open a window: ") + SDL_GetError();
        return 1;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);

    OAEVENT handle = 0;
    events_->GetEventHandle(&handle);
    HANDLE graphEvents = reinterpret_cast<HANDLE>(handle);
    // This event is manual-reset, so once set it ends whichever of the relay's two waits comes
    // next. The one below is auto-reset, so each SetEvent lets the relay go round once.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE drained = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const Uint32 graphEvent = graphEvent_;
    std::thread relay([=] {
        for (;;) {
            HANDLE ready[2] = {graphEvents, stop};
            if (WaitForMultipleObjects(2, ready, FALSE, INFINITE) != WAIT_OBJECT_0) return;
            SDL_Event event{};
            event.type = graphEvent;
            SDL_PushEvent(&event);
            // The graph's handle stays signalled while events are queued, so without this wait the
            // relay would spin and flood SDL's queue with copies of the same notice.
            HANDLE read[2] = {drained, stop};
            if (WaitForMultipleObjects(2, read, FALSE, INFINITE) != WAIT_OBJECT_0) return;
        }
    });
    const SDL_TimerID timer =
        SDL_AddTimer(kTitleMs, &Tick, reinterpret_cast<void*>(static_cast<uintptr_t>(tickEvent_)));

    int result = 0;
    // Pausing first lets the graph cue its data before time starts to run. The wait's result is
    // ignored, so Run is tried even if cueing takes longer than kCueMs.
    HRESULT hr = control_->Pause();
    OAFilterState state = State_Stopped;
    if (SUCCEEDED(hr)) control_->GetState(kCueMs, &state);
    if (SUCCEEDED(hr)) hr = control_->Run();
    // A failed start skips the loop but still reaches the cleanup below. An early return would
    // destroy a joinable std::thread, which terminates the process.
    if (FAILED(hr)) {
        *error = "the graph does not run";
        result = 1;
        quit_ = true;
    }
    UpdateTitle();
    if (observer != nullptr && !quit_) observer->Started(*this);
    // Lives outside the loop so that an exposed window can be redrawn from the last picture, even
    // while paused when no new one arrives.
    VideoPicture picture;
    while (!quit_) {
        SDL_Event event{};
        if (SDL_WaitEvent(&event) == 0) break;
        if (event.type == SDL_QUIT) {
            quit_ = true;
        } else if (event.type == SDL_KEYDOWN) {
            Key(event.key.keysym.sym);
        } else if (event.type == presentEvent_) {
            if (video_->TakePicture(&picture)) {
                Present(picture);
                if (observer != nullptr) observer->Presented(*this, picture);
            }
        } else if (event.type == tickEvent_) {
            UpdateTitle();
        } else if (event.type == graphEvent_) {
            if (!GraphEvents(&result, error)) quit_ = true;
            // Set after the queue has been read; set earlier, the relay could find the handle
            // still signalled and post again for nothing.
            SetEvent(drained);
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED &&
                   !picture.planes.empty()) {
            Present(picture);
        }
        if (observer != nullptr) observer->Handled(*this);
    }
    SDL_RemoveTimer(timer);
    // The graph stops first, then the relay is told to end. It must be joined before the handles
    // are closed, since it may still be waiting on them.
    control_->Stop();
    SetEvent(stop);
    relay.join();
    CloseHandle(stop);
    CloseHandle(drained);
    return result;
}

bool WindowPlayer::GraphEvents(int* result, std::string* error) {
    LONG code = 0;
    LONG_PTR p1 = 0;
    LONG_PTR p2 = 0;
    bool going = true;
    // The zero timeout empties the queue without blocking the loop. Reading goes on after a final
    // event, so an error queued behind EC_COMPLETE still sets the result to 1.
    while (events_->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        // The parameters can be freed at once because p1 is used below as a plain number, not as a
        // pointer.
        events_->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) going = false;
        if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT) {
            *error = "playback failed: " + std::to_string(static_cast<long>(p1));
            *result = 1;
            going = false;
        }
    }
    return going;
}

void WindowPlayer::Present(const VideoPicture& picture) {
    // The texture is reused until the picture size changes. If creating it fails, this picture is
    // skipped and the next call tries again.
    if (texture_ == nullptr || textureWidth_ != picture.width || textureHeight_ != picture.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                     picture.width, picture.height);
        textureWidth_ = picture.width;
        textureHeight_ = picture.height;
    }
    if (texture_ == nullptr) return;
    const int w = picture.width;
    const int h = picture.height;
    const Uint8* y = picture.planes.data();
    // The planes lie end to end without row padding. For 640x480, Y takes 307200 bytes, U starts
    // at 307200 and takes 76800, and V starts at 384000; the chroma rows are 320 bytes apart.
    const Uint8* u = y + static_cast<size_t>(w) * static_cast<size_t>(h);
    const Uint8* v = u + static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
    SDL_UpdateYUVTexture(texture_, nullptr, y, w, u, w / 2, v, w / 2);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

REFERENCE_TIME WindowPlayer::Position() {
    LONGLONG position = 0;
    if (position_ != nullptr) position_->GetCurrentPosition(&position);
    return position;
}

void WindowPlayer::UpdateTitle() {
    if (window_ == nullptr) return;
    LONGLONG duration = 0;
    seeking_->GetDuration(&duration);
    std::string title = name_ + "  " + Clock(Position()) + " / " + Clock(duration);
    if (rate_ != 1.0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "  x%g", rate_);
        title += rate;
    }
    if (paused_) title += "  (paused)";
    // Ticks come four times a second but the text changes more slowly, so the window system is
    // called just when it differs.
    if (title != title_) SDL_SetWindowTitle(window_, title.c_str());
    title_ = title;
}

void WindowPlayer::Seek(REFERENCE_TIME to) {
    LONGLONG duration = 0;
    seeking_->GetDuration(&duration);
    // The last unit before the end is the furthest target: a duration of 100 allows 0 to 99. A
    // duration of 0 leaves 0 as the one target, so any seek goes to the start.
    to = std::clamp<REFERENCE_TIME>(to, 0, std::max<LONGLONG>(0, duration - 1));
    // Paused around the seek, so that the run starts with the first picture in place.
    if (!paused_) control_->Pause();
    LONGLONG current = to;
    seeking_->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                           AM_SEEKING_NoPositioning);
    OAFilterState state = State_Stopped;
    // This holds up the event loop: until the graph is cued or kCueMs has passed, no key is
    // handled and no picture drawn.
    control_->GetState(kCueMs, &state);
    if (!paused_) control_->Run();
    UpdateTitle();
}

void WindowPlayer::Key(SDL_Keycode key) {
    switch (key) {
        case SDLK_SPACE:
            // Changed before the graph is called, as Seek and UpdateTitle go by this flag and not
            // by the graph's state.
            paused_ = !paused_;
            if (paused_) {
                control_->Pause();
            } else {
                control_->Run();
            }
            UpdateTitle();
            break;
        case SDLK_LEFT:
            Seek(Position() - 5 * kUnits);
            break;
        case SDLK_RIGHT:
            Seek(Position() + 5 * kUnits);
            break;
        case SDLK_DOWN:
            Seek(Position() - 60 * kUnits);
            break;
        case SDLK_UP:
            Seek(Position() + 60 * kUnits);
            break;
        case SDLK_LEFTBRACKET:
        case SDLK_RIGHTBRACKET: {
            // Rates are powers of two, which doubles halve and double exactly, so comparing them
            // with != is reliable. At 8, doubling gives 16, clamped back to 8, and nothing is sent
            // to the graph.
            const double rate =
                std::clamp(key == SDLK_LEFTBRACKET ? rate_ / 2 : rate_ * 2, kSlowest, kFastest);
            // Read before SetRate, so that the position is still the one reached at the old rate.
            const REFERENCE_TIME here = Position();
            // A new rate takes effect with a new segment: from where the picture is.
            if (rate != rate_ && SUCCEEDED(seeking_->SetRate(rate))) {
                rate_ = rate;
                Seek(here);
            }
            break;
        }
        case SDLK_q:
        case SDLK_ESCAPE:
            quit_ = true;
            break;
        default:
            break;
    }
}

void WindowPlayer::WindowSize(int* width, int* height) {
    SDL_GetWindowSize(window_, width, height);
}

bool WindowPlayer::Screenshot(std::vector<Uint8>* rgb, int* width, int* height) {
    if (SDL_GetRendererOutputSize(renderer_, width, height) != 0) return false;
    // Three bytes per pixel with no row padding, matching the pitch passed below: 640x480 needs
    // 921600 bytes.
    rgb->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
    // Read from a fresh drawing: what a presented buffer holds afterwards is undefined.
    SDL_RenderClear(renderer_);
    if (texture_ != nullptr) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    const bool read = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb->data(),
                                           *width * 3) == 0;
    SDL_RenderPresent(renderer_);
    return read;
}
