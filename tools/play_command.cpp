// talvern play FILE [PASSWORD OPTION] [--start T] [--stop T] [--rate R] [--trace]
// [-o DIR|FILE.mkv|-] [--format F] [--thumbnails PNG] [--realtime]: plays an encrypted
// recording through a graph built with RenderFile, into sinks that trace, store, export or
// decode what they receive.
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/cocreate.h"
#include "tools/command.h"
#include "tools/container_export.h"
#include "tools/filter_module.h"
#include "tools/hresult_text.h"
#include "tools/interrupt.h"
#include "tools/media_loader.h"
#include "tools/output_file.h"
#include "tools/password_source.h"
#include "tools/play_graph.h"
#include "tools/play_settings.h"
#include "tools/play_window.h"
#include "tools/unlocked_file.h"

namespace {

// Where the tracks go, made before the graph: the folder for the decrypted streams, or
// the container (a file appearing when complete, or standard output). False with the
// message.
bool OpenOutputs(const PlaySettings& s, const MediaLibrary* media,
                 std::optional<OutputFile>* exported, std::unique_ptr<ContainerExport>* container,
                 std::string* error) {
    if (!s.options.outputDir.empty()) {
        std::error_code ec;
        // A folder made here for decrypted streams is its owner's alone.
        if (std::filesystem::create_directories(s.options.outputDir, ec))
            std::filesystem::permissions(s.options.outputDir, std::filesystem::perms::owner_all,
                                         ec);
        if (ec) {
            *error = "cannot create " + s.options.outputDir + ": " + ec.message();
            return false;
        }
    }
    // A reader that closes the pipe ends the playback through a failed write, not a signal.
    if (s.toStdout) signal(SIGPIPE, SIG_IGN);
    if (s.format && !s.toStdout) {
        std::optional<OutputFile> created = OutputFile::Create(s.output, error);
        if (!created) return false;
        exported->emplace(std::move(*created));
    }
    if (s.format) {
        std::unique_ptr<ContainerWriter> writer =
            media->OpenContainer(s.toStdout ? s.output : (*exported)->TemporaryPath(), *s.format,
                                 s.options.realtime, error);
        if (writer == nullptr) return false;
        *container = std::make_unique<ContainerExport>(std::move(writer), *s.format);
    }
    return true;
}

// Plays from the start to the stop. A container that hides no preroll needs to know first
// where delivery begins for the start: a short run finds it (the key frame before it).
HRESULT Play(const PlaySettings& s, PlayGraph& playback, ContainerExport* container,
             std::string* error) {
    REFERENCE_TIME start = s.start;
    if (container != nullptr && !container->HidesPreroll() && start > 0) {
        container->BeginProbe();
        const HRESULT hr = playback.RunSegment(start, start + 1);
        const REFERENCE_TIME earliest = container->EndProbe();
        for (auto& sink : playback.Sinks()) sink->ResetCounts();
        if (FAILED(hr)) {
            *error = "playback failed: " + DescribeHresult(hr);
            return hr;
        }
        start = std::max<REFERENCE_TIME>(0, start + std::llround(earliest * s.rate));
    }
    const HRESULT hr = playback.RunSegment(start, s.stop);
    if (FAILED(hr)) {
        const std::string why = container != nullptr ? container->Error() : "";
        *error = "playback failed: " + (why.empty() ? DescribeHresult(hr) : why);
    }
    return hr;
}

// Completes the outputs and tells what each track delivered; then the contact sheet,
// after a playback that was not interrupted (`played` S_OK).
int Report(const Command& self, const PlaySettings& s, const MediaLibrary* media,
           PlayGraph& playback, ContainerExport* container, std::optional<OutputFile>& exported,
           HRESULT played) {
    std::string error;
    if (container != nullptr) {
        if (container->Samples() == 0)
            return Failure(self, "no track delivered a sample: nothing written to " + s.output);
        if (!container->Finish(&error)) {
            if (container->ReaderGone()) return kExitSuccess;
            return Failure(self, error);
        }
        if (exported && !exported->Commit(&error)) return Failure(self, error);
    }
    if (!s.options.outputDir.empty()) {
        bool anySample = false;
        for (auto& sink : playback.Sinks()) anySample = anySample || sink->Samples() > 0;
        // Files of headers alone are no output: none is kept.
        if (!anySample)
            return Failure(
                self, "no track delivered a sample: nothing written to " + s.options.outputDir);
    }
    for (auto& sink : playback.Sinks()) {
        if (!sink->Finish(&error)) return Failure(self, error);
    }
    if (!s.options.trace) {
        for (auto& sink : playback.Sinks()) {
            std::fprintf(stderr, "%s: %lld samples, %lld bytes%s%s\n", sink->PinName().c_str(),
                         sink->Samples(), sink->Bytes(), sink->OutputPath().empty() ? "" : " -> ",
                         sink->OutputPath().c_str());
        }
        if (container != nullptr) {
            const std::string notice = container->Notice();
            std::fprintf(stderr, "-> %s%s%s\n", s.toStdout ? "standard output" : s.output.c_str(),
                         notice.empty() ? "" : ", ", notice.c_str());
        }
    }
    if (s.options.thumbnails && played == S_OK) {
        if (!playback.MakeContactSheet(*media, s.thumbnails, &error)) return Failure(self, error);
        if (!s.options.trace) std::fprintf(stderr, "thumbnails -> %s\n", s.thumbnails.c_str());
    }
    return kExitSuccess;
}

int Run(const Command& self, const std::vector<std::string>& args) {
    int status = kExitSuccess;
    std::optional<PlaySettings> settings = ReadPlaySettings(self, args, &status);
    if (!settings) return status;
    const PlaySettings& s = *settings;
    // Thumbnails need FFmpeg; its absence is told before the password is asked.
    std::string error;
    const MediaLibrary* media = nullptr;
    if (s.options.thumbnails || s.format) {
        media = LoadMediaLibrary(&error);
        if (media == nullptr) return Failure(self, error);
    }
    // Without a display, --window fails before the password is asked.
    std::unique_ptr<PlayerWindow> window = s.window ? OpenPlayerWindow(&error) : nullptr;
    if (s.window && window == nullptr) return Failure(self, error);
    // The file is checked with the reader core first, so that each way it can fail to
    // open is told as what it is.
    std::optional<UnlockedFile> file = UnlockFile(self, s.args, s.path, true, &status);
    if (!file) return status;
    {
        Demux::Movie movie(file->image->Root());
        if (!CheckMovie(self, s.path, *file->password, movie, &status)) return status;
    }
    if (window) return PlayInWindow(self, s, *file->password, *window);
    std::optional<OutputFile> exported;
    std::unique_ptr<ContainerExport> container;
    if (!OpenOutputs(s, media, &exported, &container, &error)) return Failure(self, error);
    settings->options.container = container.get();

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const HRESULT hr = EnsureFilterModuleRegistered();
    if (FAILED(hr))
        return Failure(self, "cannot register the filter module: " + RegistrationFailure(hr));

    PlayGraph playback;
    if (!playback.Build(s.path, *file->password, s.options, &error)) return Failure(self, error);
    if (container != nullptr && !container->Start(&error))
        return container->ReaderGone() ? kExitSuccess : Failure(self, error);
    if (!playback.SetUpRun(s.rate, &error)) return Failure(self, error);

    InterruptGuard interrupt("");
    const HRESULT played = Play(s, playback, container.get(), &error);
    // A reader that went away ends the stream to it; that is no failure.
    if (container != nullptr && container->ReaderGone()) return kExitSuccess;
    if (FAILED(played)) return Failure(self, error);
    return Report(self, s, media, playback, container.get(), exported, played);
}

const std::string kHelp =
    std::string(
        "Usage: talvern play FILE [PASSWORD OPTION] [--start T] [--stop T] [--rate R]\n"
        "                    [--trace] [-o DIR|FILE|-] [--format F] [--thumbnails PNG]\n"
        "                    [--realtime] [--window]\n"
        "Plays the encrypted recording FILE as fast as it can (the playback speed test).\n"
        "Without a password option the password is asked for on the terminal.\n\n"
        "  --start T, --stop T  play from T (from the key frame before it) to T; a time is\n"
        "                       [[HH:]MM:]SS[.frac]: 90, 1:30 and 00:01:30 are the same\n"
        "  --rate R             play at rate R (times are divided by R)\n"
        "  --trace              print one JSON line per sample, segment and end of stream\n"
        "  -o, --output DIR     write each track to a file in DIR that ordinary tools play\n"
        "                       (video1.h264, .h265, audio2.aac, .wav, .m4v, .y4m, .mp3)\n"
        "  -o FILE              write every track, with its times, into one container\n"
        "                       chosen by the extension: .mkv .mp4 .mov .ts .nut\n"
        "  -o -                 write the container to standard output (Matroska unless\n"
        "                       --format says otherwise), e.g. | ffplay -  or | mpv -\n"
        "  --format F           the container: mkv, mp4, mov, ts or nut\n"
        "  --thumbnails PNG     write a contact sheet of frames taken at even times\n"
        "  --realtime           deliver samples at their times on the reference clock\n"
        "  --window             show the video in a window and play the sound: space\n"
        "                       pauses, left/right seek 5 s, up/down 60 s, [ and ] halve\n"
        "                       and double the rate, q or Esc quits\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"play", "play an encrypted recording", kHelp.c_str(),
                                         &Run});

}  // namespace
