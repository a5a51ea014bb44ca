// talvern play FILE [PASSWORD OPTION] [--start T] [--stop T] [--rate R] [--trace]
// [-o DIR|FILE.mkv|-] [--format F] [--thumbnails PNG] [--realtime]: plays an encrypted
// recording through a graph built with RenderFile, into sinks that trace, store, export or
// decode what they receive.
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/imediaseeking.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "tools/command.h"
#include "tools/container_export.h"
#include "tools/filter_module.h"
#include "tools/graph_helpers.h"
#include "tools/hresult_text.h"
#include "tools/interrupt.h"
#include "tools/media_loader.h"
#include "tools/output_file.h"
#include "tools/password_source.h"
#include "tools/playback_sink.h"
#include "tools/time_text.h"
#include "tools/unlocked_file.h"

namespace {

constexpr OptionSpec kPlayOptions[] = {
    {"start", true},       {"stop", true},       {"rate", true},      {"trace", false},
    {"output", true, 'o'}, {"thumbnails", true}, {"realtime", false}, {"format", true},
};
// More renderers than a recording has tracks; the ones left unconnected are removed.
constexpr int kSinks = 16;
constexpr int kThumbColumns = 4;
constexpr int kThumbRows = 3;
constexpr LONG kNoKey = static_cast<LONG>(0x800706D5);

bool ParseTimeOption(const std::optional<std::string>& text, REFERENCE_TIME* value) {
    return !text || ParseTime(*text, value);
}

std::string OpenFailure(HRESULT hr) {
    if (hr == kNoKey) return "the demultiplexer got no key";
    if (hr == VFW_E_TYPE_NOT_ACCEPTED) return "the demultiplexer refused the file";
    if (hr == VFW_E_CANNOT_RENDER || hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_UNKNOWN_FILE_TYPE)
        return "no filter takes the file (is the filter module registered?)";
    return DescribeHresult(hr);
}

struct Playback {
    ComHolder<IGraphBuilder> graph;
    ComHolder<IMediaControl> control;
    ComHolder<IMediaEvent> events;
    ComHolder<IMediaSeeking> seeking;
    std::vector<std::unique_ptr<PlaybackSink>> sinks;
    ContainerExport* container = nullptr;
};

// Runs the graph from `start` to `stop` (stop 0: to the end) until every renderer has
// completed; the first error, or S_FALSE when Ctrl-C ended it.
HRESULT RunSegment(Playback& p, REFERENCE_TIME start, REFERENCE_TIME stop) {
    LONGLONG current = start;
    LONGLONG end = stop;
    HRESULT hr = p.seeking->SetPositions(
        &current, AM_SEEKING_AbsolutePositioning, &end,
        stop > 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(hr)) return hr;
    hr = p.control->Run();
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (p.events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
            p.events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) break;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED || code == EC_USERABORT) {
                result = static_cast<HRESULT>(p1);
                break;
            }
        }
        if (InterruptGuard::Requested()) {
            result = S_FALSE;
            break;
        }
    }
    // Pins waiting for their turn in the container would hold up the stop.
    if (p.container != nullptr) p.container->Abort();
    const HRESULT stopped = p.control->Stop();
    return FAILED(result) ? result : FAILED(stopped) ? stopped : result;
}

// One picture per cell, each from a seek to an even share of the duration.
bool MakeContactSheet(Playback& p, const MediaLibrary& media, const std::string& path,
                      std::string* error) {
    PlaybackSink* video = nullptr;
    for (auto& s : p.sinks) {
        if (s->IsVideo() && video == nullptr) video = s.get();
    }
    if (video == nullptr) {
        *error = "the recording has no video for thumbnails";
        return false;
    }
    const std::string undecoded = "no picture could be decoded for thumbnails";
    std::string why;
    std::unique_ptr<ThumbnailMaker> sheet =
        media.MakeThumbnails(video->Type(), kThumbColumns, kThumbRows, &why);
    if (sheet == nullptr) {
        *error = undecoded + ": " + why;
        return false;
    }
    LONGLONG duration = 0;
    p.seeking->GetDuration(&duration);
    int placed = 0;
    video->SetThumbnails(sheet.get());
    for (int cell = 0; cell < kThumbColumns * kThumbRows; ++cell) {
        sheet->StartCell();
        const REFERENCE_TIME at = duration * (2 * cell + 1) / (2 * kThumbColumns * kThumbRows);
        const HRESULT hr = RunSegment(p, at, at + 1);
        sheet->Flush();
        if (hr == S_OK && sheet->PlaceCell(cell)) ++placed;
        if (hr == S_FALSE) break;
    }
    video->SetThumbnails(nullptr);
    if (placed == 0) {
        *error = undecoded;
        return false;
    }
    std::optional<OutputFile> file = OutputFile::Create(path, error);
    return file && sheet->SavePng(file->TemporaryPath(), error) && file->Commit(error);
}

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kPlayOptions,
                                                  kOverwriteOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 1) return UsageError(self, "needs one FILE");
    const std::string path = parsed->Operands()[0];
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (!ParseTimeOption(parsed->Value("start"), &start))
        return UsageError(self, "--start takes a time: [[HH:]MM:]SS[.frac]");
    if (!ParseTimeOption(parsed->Value("stop"), &stop))
        return UsageError(self, "--stop takes a time: [[HH:]MM:]SS[.frac]");
    if (parsed->Has("stop") && stop <= start)
        return UsageError(self, "--stop must be after --start");
    double rate = 1.0;
    if (parsed->Has("rate")) {
        // Kept in a local: strtod's end pointer points into it.
        const std::string text = *parsed->Value("rate");
        char* end = nullptr;
        rate = std::strtod(text.c_str(), &end);
        if (*end != 0 || !(rate > 0) || rate > 1000)
            return UsageError(self, "--rate takes a positive number");
    }
    PlaybackOptions options;
    options.trace = parsed->Has("trace");
    const std::string output = parsed->Value("output").value_or("");
    std::optional<std::string> format;
    if (!output.empty()) {
        format = ContainerFormat(output, parsed->Value("format"), &error);
        if (!error.empty()) return UsageError(self, error);
    } else if (parsed->Has("format")) {
        return UsageError(self, "--format needs -o FILE or -o -");
    }
    const bool toStdout = format && output == "-";
    if (toStdout && options.trace) return UsageError(self, "--trace and -o - both use stdout");
    // Their index is written at the end, into what was written before: a pipe cannot.
    if (toStdout && (*format == "mp4" || *format == "mov"))
        return UsageError(self, "-o - writes mkv, nut or ts: MP4 and MOV need a file");
    if (!format) options.outputDir = output;
    // Sound stamped at another rate would no longer match its own sample count.
    if (format && parsed->Has("rate"))
        return UsageError(self, "--rate is for playback, not -o FILE or -o -");
    options.realtime = parsed->Has("realtime");
    const std::string thumbnails = parsed->Value("thumbnails").value_or("");
    options.thumbnails = !thumbnails.empty();
    const std::optional<Overwrite> overwrite = OverwriteChoice(*parsed);
    if (!overwrite) return UsageError(self, "give only one of -y and -n");
    options.overwrite = *overwrite;
    if (options.thumbnails && !CheckNewOutput(thumbnails, *overwrite, &error))
        return Failure(self, error);
    if (format && !toStdout && !CheckNewOutput(output, *overwrite, &error))
        return Failure(self, error);
    // Thumbnails need FFmpeg; its absence is told before the password is asked.
    const MediaLibrary* media = nullptr;
    if (options.thumbnails || format) {
        media = LoadMediaLibrary(&error);
        if (media == nullptr) return Failure(self, error);
    }
    // The file is checked with the reader core first, so that each way it can fail to
    // open is told as what it is.
    std::optional<UnlockedFile> file = UnlockFile(self, *parsed, path, true, &status);
    if (!file) return status;
    {
        Demux::Movie movie(file->image->Root());
        if (!CheckMovie(self, path, *file->password, movie, &status)) return status;
    }
    const SecretBytes& password = *file->password;
    if (!options.outputDir.empty()) {
        std::error_code ec;
        // A folder made here for decrypted streams is its owner's alone.
        if (std::filesystem::create_directories(options.outputDir, ec))
            std::filesystem::permissions(options.outputDir, std::filesystem::perms::owner_all, ec);
        if (ec) return Failure(self, "cannot create " + options.outputDir + ": " + ec.message());
    }
    // A reader that closes the pipe ends the playback through a failed write, not a signal.
    if (toStdout) signal(SIGPIPE, SIG_IGN);
    std::optional<OutputFile> exported =
        format && !toStdout ? OutputFile::Create(output, &error) : std::nullopt;
    if (!error.empty()) return Failure(self, error);
    std::unique_ptr<ContainerExport> container;
    if (format) {
        std::unique_ptr<ContainerWriter> writer = media->OpenContainer(
            toStdout ? output : exported->TemporaryPath(), *format, options.realtime, &error);
        if (writer == nullptr) return Failure(self, error);
        container = std::make_unique<ContainerExport>(std::move(writer), *format);
        options.container = container.get();
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = EnsureFilterModuleRegistered();
    if (FAILED(hr))
        return Failure(self, "cannot register the filter module: " + RegistrationFailure(hr));

    Playback p;
    p.container = container.get();
    IGraphBuilder* graph = nullptr;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&graph));
    if (FAILED(hr)) return Failure(self, "cannot create a filter graph: " + DescribeHresult(hr));
    p.graph.reset(graph);
    {
        // The demultiplexer is put into the graph first, keyed, for graph building to use.
        ComHolder<IBaseFilter> demuxer;
        hr = CreateFilter(CLSID_EncryptDemuxer, &demuxer);
        ICryptoConfig* config = nullptr;
        if (SUCCEEDED(hr))
            hr = demuxer->QueryInterface(IID_ICryptoConfig, reinterpret_cast<void**>(&config));
        if (SUCCEEDED(hr)) {
            hr = config->SetPassword(password.data(), password.size());
            config->Release();
        }
        if (SUCCEEDED(hr)) hr = p.graph->AddFilter(demuxer.get(), WSTR("Talvern Demux Filter"));
        if (FAILED(hr)) return Failure(self, "cannot create the demuxer: " + DescribeHresult(hr));
    }
    for (int i = 0; i < kSinks; ++i) {
        p.sinks.push_back(std::make_unique<PlaybackSink>(options));
        p.graph->AddFilter(p.sinks.back()->Filter(),
                           Utf8ToWide("Sink " + std::to_string(i + 1)).c_str());
    }
    hr = p.graph->RenderFile(Utf8ToWide(path).c_str(), nullptr);
    // An unfinished recording was told before, by the check of the file.
    if (FAILED(hr)) return Failure(self, path + ": " + OpenFailure(hr));
    for (auto it = p.sinks.begin(); it != p.sinks.end();) {
        if ((*it)->IsConnected()) {
            if (!(*it)->Prepare(&error)) return Failure(self, error);
            ++it;
        } else {
            p.graph->RemoveFilter((*it)->Filter());
            it = p.sinks.erase(it);
        }
    }
    if (p.sinks.empty()) return Failure(self, path + ": no track could be played");
    if (container != nullptr) {
        if (!container->Start(&error))
            return container->ReaderGone() ? kExitSuccess : Failure(self, error);
    }

    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaSeeking* seeking = nullptr;
    p.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    p.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    p.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    p.control.reset(control);
    p.events.reset(events);
    p.seeking.reset(seeking);
    if (control == nullptr || events == nullptr || seeking == nullptr)
        return Failure(self, "the graph cannot be run");
    hr = seeking->SetRate(rate);
    if (FAILED(hr)) return Failure(self, "cannot set the rate: " + DescribeHresult(hr));

    InterruptGuard interrupt("");
    if (container != nullptr && !container->HidesPreroll() && start > 0) {
        // A short run finds where delivery begins for the start: the key frame before it.
        container->BeginProbe();
        hr = RunSegment(p, start, start + 1);
        const REFERENCE_TIME earliest = container->EndProbe();
        for (auto& s : p.sinks) s->ResetCounts();
        if (FAILED(hr)) return Failure(self, "playback failed: " + DescribeHresult(hr));
        start = std::max<REFERENCE_TIME>(0, start + std::llround(earliest * rate));
    }
    hr = RunSegment(p, start, stop);
    // A reader that went away ends the stream to it; that is no failure.
    if (container != nullptr && container->ReaderGone()) return kExitSuccess;
    if (FAILED(hr)) {
        const std::string why = container != nullptr ? container->Error() : "";
        return Failure(self, "playback failed: " + (why.empty() ? DescribeHresult(hr) : why));
    }
    if (container != nullptr) {
        if (container->Samples() == 0)
            return Failure(self, "no track delivered a sample: nothing written to " + output);
        if (!container->Finish(&error)) {
            if (container->ReaderGone()) return kExitSuccess;
            return Failure(self, error);
        }
        if (exported && !exported->Commit(&error)) return Failure(self, error);
    }
    if (!options.outputDir.empty()) {
        bool anySample = false;
        for (auto& s : p.sinks) anySample = anySample || s->Samples() > 0;
        // Files of headers alone are no output: none is kept.
        if (!anySample)
            return Failure(self,
                           "no track delivered a sample: nothing written to " + options.outputDir);
    }
    for (auto& s : p.sinks) {
        if (!s->Finish(&error)) return Failure(self, error);
    }
    if (!options.trace) {
        for (auto& s : p.sinks) {
            std::fprintf(stderr, "%s: %lld samples, %lld bytes%s%s\n", s->PinName().c_str(),
                         s->Samples(), s->Bytes(), s->OutputPath().empty() ? "" : " -> ",
                         s->OutputPath().c_str());
        }
        if (container != nullptr) {
            const std::string notice = container->Notice();
            std::fprintf(stderr, "-> %s%s%s\n", toStdout ? "standard output" : output.c_str(),
                         notice.empty() ? "" : ", ", notice.c_str());
        }
    }
    if (options.thumbnails && hr == S_OK) {
        if (!MakeContactSheet(p, *media, thumbnails, &error)) return Failure(self, error);
        if (!options.trace) std::fprintf(stderr, "thumbnails -> %s\n", thumbnails.c_str());
    }
    return kExitSuccess;
}

const std::string kHelp =
    std::string(
        "Usage: talvern play FILE [PASSWORD OPTION] [--start T] [--stop T] [--rate R]\n"
        "                    [--trace] [-o DIR|FILE|-] [--format F] [--thumbnails PNG]\n"
        "                    [--realtime]\n"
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
        "  --realtime           deliver samples at their times on the reference clock\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"play", "play an encrypted recording", kHelp.c_str(),
                                         &Run});

}  // namespace
