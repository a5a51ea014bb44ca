#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>

#include "crypto/crypto_config.h"
#include "demux/encrypt_demuxer.h"
#include "platform/cocreate.h"
#include "platform/ifiltergraph.h"
#include "platform/stockclasses.h"
#include "support/external_tools.h"
#include "support/media_library_handle.h"
#include "support/raw_media_source.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"
#include "tools/play_window.h"
#include "tools/window/window_player.h"

namespace {

constexpr REFERENCE_TIME kUnits = 10'000'000;

// An X server of the test's own, so that the window tests run headless.
class Xvfb {
  public:
    Xvfb() {
        for (int n = 90 + getpid() % 400; n < 990 && pid_ == 0; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            display_ = ":" + std::to_string(n);
            pid_ = fork();
            if (pid_ == 0) {
                execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                       "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            // Test set-up only: the server is up when its socket appears.
            for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = 0;
                    break;
                }
                usleep(20'000);
            }
            if (pid_ != 0 && !std::filesystem::exists(socket)) Stop();
        }
        if (pid_ != 0) setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() { Stop(); }
    bool Running() const { return pid_ > 0; }

  private:
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    std::string display_;
    pid_t pid_ = 0;
};

bool HaveXvfb() {
    return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// BT.601 studio range, as SDL converts pictures of this size.
void ToRgb(YuvColour c, double rgb[3]) {
    const double y = 1.164 * (c.y - 16);
    const double u = c.u - 128;
    const double v = c.v - 128;
    rgb[0] = std::clamp(y + 1.596 * v, 0.0, 255.0);
    rgb[1] = std::clamp(y - 0.392 * u - 0.813 * v, 0.0, 255.0);
    rgb[2] = std::clamp(y + 2.017 * u, 0.0, 255.0);
}

double PsnrOf(double squares, size_t count) {
    const double mse = squares / static_cast<double>(count);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Psnr(const std::vector<Uint8>& rgb, YuvColour expected) {
    double want[3];
    ToRgb(expected, want);
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
        const double d = rgb[i] - want[i % 3];
        sum += d * d;
    }
    return PsnrOf(sum, rgb.size());
}

double Psnr(const std::vector<Uint8>& a, const std::string& b) {
    if (a.size() != b.size()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - static_cast<Uint8>(b[i]);
        sum += d * d;
    }
    return PsnrOf(sum, a.size());
}

// Makes `seconds` of a 320x240 H.264 picture and a tone with ffmpeg and records them into
// `recording` with the password "secret"; false with what the programs said in `out`.
bool RecordTestClip(const std::string& input, const std::string& recording, int seconds,
                    std::string* out) {
    return RunCapture(
               "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi "
               "-i sine=frequency=440:sample_rate=48000 -t " +
                   std::to_string(seconds) + " -c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac " +
                   input + " 2>&1",
               out) &&
           RunCapture("TALVERN_PASSWORD=secret " TALVERN_TOOL_PATH " record -o " + recording +
                          " --password-env TALVERN_PASSWORD " + input + " 2>&1",
                      out);
}

class WindowPlayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        xvfb_ = std::make_unique<Xvfb>();
        ASSERT_TRUE(xvfb_->Running()) << "Xvfb did not start";
        // A deterministic consumer: the disk device writes each buffer, then waits 5 ms,
        // so sound is taken about four times as fast as it plays.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_.Path() / "sound.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);
        std::string error;
        player_ = WindowPlayer::Open(&error);
        ASSERT_NE(player_, nullptr) << error;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
    }
    void TearDown() override {
        if (graph_ != nullptr) graph_->Release();
        player_.reset();
    }

    // The source's pins straight into the player's renderers.
    void Build(int width, int height, int fps, int seconds) {
        HRESULT hr = S_OK;
        auto* source = new RawMediaSource(width, height, fps, seconds, true, &hr);
        ASSERT_EQ(graph_->AddFilter(source, u"Source"), S_OK);
        ASSERT_EQ(graph_->AddFilter(player_->VideoRenderer(), u"Video"), S_OK);
        ASSERT_EQ(graph_->AddFilter(player_->AudioRenderer(), u"Audio"), S_OK);
        ASSERT_EQ(graph_->ConnectDirect(source->GetPin(0), player_->Video()->GetPin(0), nullptr),
                  S_OK);
        ASSERT_EQ(graph_->ConnectDirect(source->GetPin(1), player_->Audio()->GetPin(0), nullptr),
                  S_OK)
            << player_->AudioError();
    }

    static void Press(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }

    ScopedRegistry registry_;
    TempDir dir_;
    std::unique_ptr<Xvfb> xvfb_;
    std::unique_ptr<WindowPlayer> player_;
    IGraphBuilder* graph_ = nullptr;
};

TEST_F(WindowPlayerTest, ShowsThePicturesAtTheVideoSizeAndKeysPauseResumeAndQuit) {
    Build(320, 240, 25, 30);
    struct Script : PlayerObserver {
        int width = 0, height = 0;
        double psnr = 0;
        int step = 0;
        bool pausedInGraph = false;
        REFERENCE_TIME pausedAt = 0;
        int picturesWhilePaused = 0;
        void Started(WindowPlayer& p) override { p.WindowSize(&width, &height); }
        void Presented(WindowPlayer& p, const VideoPicture& picture) override {
            if (step == 2) ++picturesWhilePaused;
            if (step == 0 && picture.start >= kUnits) {  // the second second's colour
                std::vector<Uint8> rgb;
                int w = 0, h = 0;
                if (p.Screenshot(&rgb, &w, &h))
                    psnr = Psnr(rgb, ColourOfSecond(picture.start / kUnits));
                step = 1;
                Press(SDLK_SPACE);
            } else if (step == 3 && picture.start > pausedAt) {
                step = 4;
                Press(SDLK_q);
            }
        }
        void Handled(WindowPlayer& p) override {
            if (step == 1 && p.Paused()) {
                OAFilterState state = State_Stopped;
                p.Control()->GetState(0, &state);
                pausedInGraph = state == State_Paused;
                pausedAt = p.Position();
                step = 2;
                Press(SDLK_SPACE);
            } else if (step == 2 && !p.Paused()) {
                step = 3;
            }
        }
    } script;
    std::string error;
    EXPECT_EQ(player_->Play(graph_, "test", &script, &error), 0) << error;
    EXPECT_EQ(script.width, 320);
    EXPECT_EQ(script.height, 240);
    EXPECT_GT(script.psnr, 30.0);
    EXPECT_TRUE(script.pausedInGraph);
    EXPECT_EQ(script.picturesWhilePaused, 0);
    EXPECT_EQ(script.step, 4);  // resumed, then quit with q long before the end
}

// Pictures are shown against the sound as the device takes it: over a minute of media the
// gap between each picture's time and the sound the device has taken when it is shown
// moves by less than 40 ms (the mean of the last five seconds against the first five). The disk
// device takes the sound about four times as fast as it plays, so the minute takes some 15 s; the
// clock follows the device whatever its pace, which is what is measured.
TEST_F(WindowPlayerTest, PicturesKeepToTheSoundClockForAMinute) {
    constexpr int kSeconds = 60;
    Build(160, 120, 25, kSeconds);
    struct Watch : PlayerObserver {
        CSdlAudioRenderer* audio = nullptr;
        std::vector<std::pair<REFERENCE_TIME, long long>> shown;  // picture time, bytes taken
        void Presented(WindowPlayer&, const VideoPicture& picture) override {
            shown.emplace_back(picture.start, audio->ConsumedBytes());
        }
    } watch;
    watch.audio = player_->Audio();
    std::string error;
    ASSERT_EQ(player_->Play(graph_, "drift", &watch, &error), 0) << error;
    ASSERT_GT(watch.shown.size(), static_cast<size_t>(kSeconds * 25 / 2));
    constexpr double kBytesPerUnit = 48000.0 * 4 / kUnits;
    auto offset = [&](const std::pair<REFERENCE_TIME, long long>& s) {
        return static_cast<double>(s.first) - static_cast<double>(s.second) / kBytesPerUnit;
    };
    // The first picture completes the pause, shown before the run while the device takes
    // silence: the run's pictures are measured from the next one on. The device takes a
    // buffer (21 ms) at a time, so each offset is known within about that much.
    std::vector<double> offsets;
    for (size_t i = 1; i < watch.shown.size(); ++i) offsets.push_back(offset(watch.shown[i]));
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double worst = 0;
    for (double o : offsets) worst = std::max(worst, std::abs(o - median));
    auto mean = [](auto begin, auto end) {
        return std::accumulate(begin, end, 0.0) / static_cast<double>(end - begin);
    };
    const auto fiveSeconds = static_cast<std::ptrdiff_t>(5 * 25);
    const double drift = mean(offsets.end() - fiveSeconds, offsets.end()) -
                         mean(offsets.begin(), offsets.begin() + fiveSeconds);
    EXPECT_GT(watch.shown.back().first, (kSeconds - 1) * kUnits);
    EXPECT_LT(std::abs(drift), 400'000.0) << "drift over the minute, in 100 ns units";
    // Single pictures shown late by a busy machine are no drift: told, not judged.
    std::printf("pictures shown %zu of %d; drift %.1f ms over the minute, worst picture %.1f ms\n",
                watch.shown.size(), kSeconds * 25, drift / 10'000, worst / 10'000);
}

// A recording made by ffmpeg and `talvern record` at test time, through the demultiplexer
// and the decoders, as `play --window` builds it: space pauses, the right arrow seeks 5 s
// on, and the picture then on screen is ffmpeg's picture at that time; ] and [ set the
// graph's rate.
TEST_F(WindowPlayerTest, AfterASeekTheWindowShowsThePictureAtTheSeekTime) {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    const std::string input = (dir_.Path() / "in.mkv").string();
    const std::string recording = (dir_.Path() / "rec.qvlt").string();
    std::string out;
    ASSERT_TRUE(RecordTestClip(input, recording, 12, &out)) << out;
    ASSERT_NE(LoadedMediaLibrary(), nullptr);
    HRESULT hr = S_OK;
    auto* demuxer = static_cast<CEncryptDemuxer*>(CEncryptDemuxer::CreateInstance(nullptr, &hr));
    demuxer->NonDelegatingAddRef();
    ICryptoConfig* config = nullptr;
    demuxer->NonDelegatingQueryInterface(IID_ICryptoConfig, reinterpret_cast<void**>(&config));
    const std::u16string password = u"secret";
    ASSERT_EQ(config->SetPassword(reinterpret_cast<const BYTE*>(password.data()),
                                  static_cast<DWORD>(password.size() * 2)),
              S_OK);
    config->Release();
    std::string error;
    const bool built =
        BuildWindowGraph(graph_, demuxer, recording, *player_, *LoadedMediaLibrary(), &error);
    demuxer->NonDelegatingRelease();
    ASSERT_TRUE(built) << error;

    struct Script : PlayerObserver {
        int step = 0;
        REFERENCE_TIME target = 0;
        std::vector<Uint8> shot;
        IMediaSeeking* seeking = nullptr;
        double doubled = 0, halved = 0;  // the graph's rate after ] and after [ [
        void Started(WindowPlayer&) override { Press(SDLK_SPACE); }
        void Presented(WindowPlayer& p, const VideoPicture& picture) override {
            // The first picture of the new segment starts at or before its start.
            if (step == 2 && picture.start <= 0) {
                int w = 0, h = 0;
                p.Screenshot(&shot, &w, &h);
                step = 3;
                Press(SDLK_RIGHTBRACKET);
            }
        }
        void Handled(WindowPlayer& p) override {
            if (step == 3 && p.Rate() != 1.0) {
                seeking->GetRate(&doubled);
                step = 4;
                Press(SDLK_LEFTBRACKET);
                Press(SDLK_LEFTBRACKET);
            } else if (step == 4 && p.Rate() < 1.0) {
                seeking->GetRate(&halved);
                step = 5;
                Press(SDLK_q);
            }
            if (step == 0 && p.Paused()) {
                target = p.Position() + 5 * kUnits;  // a picture's start: ffmpeg's -ss finds it
                step = 1;
                Press(SDLK_RIGHT);
            } else if (step == 1 && p.Position() >= target) {
                step = 2;
            }
        }
    } script;
    graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&script.seeking));
    ASSERT_EQ(player_->Play(graph_, "seek", &script, &error), 0) << error;
    script.seeking->Release();
    ASSERT_EQ(script.step, 5);
    EXPECT_EQ(script.doubled, 2.0);  // ] doubles the rate, [ halves it
    EXPECT_EQ(script.halved, 0.5);
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", static_cast<double>(script.target) / kUnits);
    std::string expected;
    ASSERT_TRUE(RunCapture(std::string("ffmpeg -v error -ss ") + at + " -i " + input +
                               " -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                           &expected));
    const double psnr = Psnr(script.shot, expected);
    EXPECT_GT(psnr, 30.0) << "at " << at;
    std::printf("picture at %s s: %.1f dB against ffmpeg's\n", at, psnr);
}

// The command itself under the test's X server, driven by key presses through xdotool as a
// user's: the title shows the position, space pauses, the right arrow seeks 5 s on while
// paused, q quits with status 0.
TEST(WindowCommand, KeysPauseSeekAndQuitTheRealProgram) {
    if (!HaveXvfb() || !HaveProgram("xdotool") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ffmpeg (scripts/setup.sh installs them)";
    ScopedRegistry registry;
    TempDir dir;
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.Running());
    const std::string input = (dir.Path() / "in.mkv").string();
    const std::string recording = (dir.Path() / "keys.qvlt").string();
    std::string out;
    ASSERT_TRUE(RecordTestClip(input, recording, 20, &out)) << out;
    const pid_t player = fork();
    if (player == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("TALVERN_PASSWORD", "secret", 1);
        execl(TALVERN_TOOL_PATH, "talvern", "play", recording.c_str(), "--password-env",
              "TALVERN_PASSWORD", "--window", static_cast<char*>(nullptr));
        _exit(127);
    }
    // A failed step leaves no player behind.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{player};
    std::string window;
    ASSERT_TRUE(RunCapture("timeout 20 xdotool search --sync --name keys.qvlt | head -1", &window));
    window = window.substr(0, window.find('\n'));
    auto title = [&] {
        std::string name;
        RunCapture("xdotool getwindowname " + window, &name);
        return name;
    };
    // Test pacing only: the title is redrawn four times a second.
    auto waitFor = [&](auto done) {
        for (int i = 0; i < 250; ++i) {
            if (done(title())) return true;
            usleep(20'000);
        }
        return false;
    };
    auto seconds = [](const std::string& name) {
        const size_t colon = name.find(':');
        return colon == std::string::npos ? -1 : std::atoi(name.c_str() + colon + 1);
    };
    ASSERT_TRUE(RunCapture("xdotool windowfocus --sync " + window + " key space", &out));
    EXPECT_TRUE(waitFor([](const std::string& n) {
        return n.find("(paused)") != std::string::npos;
    })) << title();
    const int pausedAt = seconds(title());
    ASSERT_TRUE(RunCapture("xdotool key Right", &out));
    EXPECT_TRUE(waitFor([&](const std::string& n) { return seconds(n) >= pausedAt + 5; }))
        << title();
    EXPECT_NE(title().find("/ 0:20"), std::string::npos) << title();
    ASSERT_TRUE(RunCapture("xdotool key q", &out));
    int status = -1;
    ASSERT_EQ(waitpid(player, &status, 0), player);
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
