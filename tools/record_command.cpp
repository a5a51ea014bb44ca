// talvern record -o OUT [PASSWORD OPTION] [--demo[=SECONDS]] [INPUT...]: records foreign
// media files (or standard input, or built-in demo content) into an encrypted file
// through the writing filter.
#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "crypto/crypto_config.h"
#include "crypto/module_guids.h"
#include "mux/itracklanguage.h"
#include "mux/muxer_checkpoints.h"
#include "platform/cocreate.h"
#include "platform/evcode.h"
#include "platform/ifilesinkfilter.h"
#include "platform/ifiltergraph.h"
#include "platform/imediacontrol.h"
#include "platform/imediaevent.h"
#include "platform/stockclasses.h"
#include "platform/wstring.h"
#include "tools/command.h"
#include "tools/demo_source.h"
#include "tools/filter_module.h"
#include "tools/graph_helpers.h"
#include "tools/hresult_text.h"
#include "tools/input_source.h"
#include "tools/interrupt.h"
#include "tools/media_loader.h"
#include "tools/output_file.h"
#include "tools/password_source.h"
#include "tools/recording_recovery.h"
#include "tools/record_summary.h"
#include "tools/stream_selection.h"

namespace {

constexpr OptionSpec kRecordOptions[] = {
    {"output", true, 'o'},
    {"demo", false, 0, true},
    {"checkpoint", true},
    {"sync", false},
    {"map", true},
    {"vn", false},
    {"an", false},
};
constexpr REFERENCE_TIME kDefaultDemo = 10 * 10000000LL;

struct Recording {
    ComHolder<IGraphBuilder> graph;
    ComHolder<IBaseFilter> muxer;
    ComHolder<IBaseFilter> writer;
    std::vector<CSource*> sources;  // one reference each, released with the graph
    std::vector<PushPin*> pins;     // connected source pins
    std::vector<std::string> recorded;
    std::vector<std::string> leftOut;  // each stream not recorded, with the reason
    ~Recording() {
        graph.reset();
        for (CSource* s : sources) s->Release();
    }
};

// A stream that is not recorded: told on stderr now and listed in the summary.
void LeaveOut(Recording& r, const std::string& stream, const std::string& why) {
    std::fprintf(stderr, "talvern record: skipping %s: %s\n", stream.c_str(), why.c_str());
    r.leftOut.push_back(stream + ": " + why);
}

// Connects a source pin to the muxer's next free input; false (with the reason told on
// stderr) when the muxer refuses the stream.
bool ConnectToMuxer(Recording& r, PushPin* pin, const std::string& name, const std::string& description,
                    const std::string& language = {}) {
    ComHolder<IPin> input = FreePin(r.muxer.get(), PINDIR_INPUT);
    HRESULT hr = input ? r.graph->ConnectDirect(pin, input.get(), nullptr) : VFW_E_NOT_FOUND;
    if (FAILED(hr)) {
        LeaveOut(r, name + " (" + description + ")", DescribeHresult(hr));
        return false;
    }
    // A language the track cannot store (not an ISO 639-2 code) leaves it undetermined.
    ITrackLanguage* track = nullptr;
    if (!language.empty() &&
        SUCCEEDED(input->QueryInterface(IID_ITrackLanguage, reinterpret_cast<void**>(&track)))) {
        (void)track->SetLanguage(language.c_str());
        track->Release();
    }
    r.pins.push_back(pin);
    r.recorded.push_back(name + ": " + description);
    return true;
}


bool AnySampleDelivered(const std::vector<PushPin*>& pins) {
    for (PushPin* pin : pins) {
        if (pin->First() != PushPin::kNone) return true;
    }
    return false;
}

// Media time from the earliest sample delivered to the latest end.
REFERENCE_TIME RecordedSpan(const std::vector<PushPin*>& pins) {
    REFERENCE_TIME first = PushPin::kNone;
    REFERENCE_TIME last = 0;
    for (PushPin* pin : pins) {
        first = std::min(first, pin->First());
        last = std::max(last, pin->Delivered());
    }
    return first == PushPin::kNone ? 0 : last - first;
}

HRESULT AddToGraph(Recording& r, CSource* source, LPCWSTR name) {
    source->AddRef();
    r.sources.push_back(source);
    return r.graph->AddFilter(source, name);
}

int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kRecordOptions,
                                                  kOverwriteOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    const std::optional<std::string> out = parsed->Value("output");
    if (!out || out->empty()) return UsageError(self, "needs -o OUT");
    const std::optional<Overwrite> overwrite = OverwriteChoice(*parsed);
    if (!overwrite) return UsageError(self, "give only one of -y and -n");
    if (!CheckSeekableOutput(*out, &error) || !CheckNewOutput(*out, *overwrite, &error))
        return Failure(self, error);
    REFERENCE_TIME demo = 0;
    if (parsed->Has("demo")) {
        const std::string seconds = *parsed->Value("demo");
        char* end = nullptr;
        const double s = seconds.empty() ? 10.0 : std::strtod(seconds.c_str(), &end);
        if (!seconds.empty() && (end == nullptr || *end != 0 || !(s > 0) || s > 24 * 3600)) {
            return UsageError(self, "--demo takes a number of seconds");
        }
        demo = seconds.empty() ? kDefaultDemo : static_cast<REFERENCE_TIME>(s * 10000000);
    }
    if (parsed->Operands().empty() && demo == 0) return UsageError(self, "needs an input, or --demo");
    std::optional<REFERENCE_TIME> checkpoint;  // the muxer's own interval unless given
    if (parsed->Has("checkpoint")) {
        const std::string seconds = *parsed->Value("checkpoint");
        char* end = nullptr;
        const double s = std::strtod(seconds.c_str(), &end);
        if (seconds.empty() || *end != 0 || !(s >= 0) || s > 24 * 3600)
            return UsageError(self, "--checkpoint takes a number of seconds");
        checkpoint = static_cast<REFERENCE_TIME>(s * 10000000);
    }
    const std::optional<StreamSelection> selection =
        StreamSelection::Parse(parsed->Value("map"), parsed->Has("vn"), parsed->Has("an"), &error);
    if (!selection) return UsageError(self, error);
    for (const std::string& leftover : LeftoverRecordings(*out)) {
        std::fprintf(stderr,
                     "talvern record: %s is an unfinished recording of %s left by an earlier run; "
                     "'talvern repair %s' recovers it\n",
                     leftover.c_str(), out->c_str(), leftover.c_str());
    }
    // Only foreign inputs need FFmpeg; its absence is told before the password is asked.
    const MediaLibrary* media = nullptr;
    if (!parsed->Operands().empty()) {
        media = LoadMediaLibrary(&error);
        if (media == nullptr) return Failure(self, error);
    }
    std::optional<SecretBytes> password =
        CommandPassword(self, *parsed, *out, PasswordUse::kProtect, &status);
    if (!password) return status;

    // Open the inputs first: a wrong input name should not leave anything behind.
    std::vector<std::unique_ptr<MediaInput>> inputs;
    for (const std::string& path : parsed->Operands()) {
        std::unique_ptr<MediaInput> input = media->OpenInput(path, &error);
        if (input == nullptr) return Failure(self, error);
        inputs.push_back(std::move(input));
    }
    if (!selection->Apply(inputs, &error)) return Failure(self, error);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = EnsureFilterModuleRegistered();
    if (FAILED(hr)) return Failure(self, "cannot register the filter module: " + RegistrationFailure(hr));

    std::optional<OutputFile> file = OutputFile::Create(*out, &error);
    if (!file) return Failure(self, error);

    Recording r;
    IGraphBuilder* graph = nullptr;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&graph));
    if (FAILED(hr)) return Failure(self, "cannot create a filter graph: " + DescribeHresult(hr));
    r.graph.reset(graph);
    hr = CreateFilter(CLSID_EncryptMuxer, &r.muxer);
    if (FAILED(hr)) return Failure(self, "cannot create the muxer: " + DescribeHresult(hr));
    r.graph->AddFilter(r.muxer.get(), WSTR("Talvern Muxer Filter"));
    {
        ICryptoConfig* config = nullptr;
        hr = r.muxer->QueryInterface(IID_ICryptoConfig, reinterpret_cast<void**>(&config));
        if (SUCCEEDED(hr)) {
            hr = config->SetPassword(password->data(), password->size());
            config->Release();
        }
        if (FAILED(hr)) return Failure(self, "cannot set the password: " + DescribeHresult(hr));
        IMuxerCheckpoints* checkpoints = nullptr;
        hr = r.muxer->QueryInterface(IID_IMuxerCheckpoints, reinterpret_cast<void**>(&checkpoints));
        if (SUCCEEDED(hr)) {
            if (checkpoint) hr = checkpoints->SetCheckpointInterval(*checkpoint);
            if (SUCCEEDED(hr)) hr = checkpoints->SetSyncCheckpoints(parsed->Has("sync") ? TRUE : FALSE);
            checkpoints->Release();
        }
        if (FAILED(hr)) return Failure(self, "cannot set the checkpoints: " + DescribeHresult(hr));
    }
    hr = CreateFilter(CLSID_FileWriter, &r.writer);
    if (SUCCEEDED(hr)) {
        IFileSinkFilter* sink = nullptr;
        hr = r.writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
        if (SUCCEEDED(hr)) {
            hr = sink->SetFileName(Utf8ToWide(file->TemporaryPath()).c_str(), nullptr);
            sink->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = r.graph->AddFilter(r.writer.get(), WSTR("File writer"));
    if (SUCCEEDED(hr)) {
        ComHolder<IPin> output = FreePin(r.muxer.get(), PINDIR_OUTPUT);
        ComHolder<IPin> input = FreePin(r.writer.get(), PINDIR_INPUT);
        hr = output && input ? r.graph->ConnectDirect(output.get(), input.get(), nullptr) : VFW_E_NOT_FOUND;
    }
    if (FAILED(hr)) return Failure(self, "cannot set up the file writer: " + DescribeHresult(hr));

    std::vector<InputSource*> inputSources;
    for (auto& input : inputs) {
        for (const InputStream& s : input->Streams()) {
            if (!s.usable && !s.leftOut) LeaveOut(r, s.name, s.why);
        }
        hr = S_OK;
        auto* source = new InputSource(std::move(input), &hr);
        AddToGraph(r, source, WSTR("Input"));
        inputSources.push_back(source);
        for (const InputSource::Stream& s : source->Streams()) {
            ConnectToMuxer(r, s.pin, s.info->name, s.info->capture.description, s.info->capture.language);
        }
    }
    DemoSource* demoSource = nullptr;
    if (demo > 0) {
        hr = S_OK;
        demoSource = new DemoSource(demo, &hr);
        AddToGraph(r, demoSource, WSTR("Demo"));
        ConnectToMuxer(r, demoSource->Video(), "demo video", "I420 320x240, 25 frames/s, test pattern");
        ConnectToMuxer(r, demoSource->Audio(), "demo audio", "PCM 16-bit stereo 48000 Hz, tone");
    }
    if (r.pins.empty()) return Failure(self, "no stream of the input can be recorded");

    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    r.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    r.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ComHolder<IMediaControl> holdControl(control);
    ComHolder<IMediaEvent> holdEvents(events);

    InterruptGuard interrupt(file->TemporaryPath());
    RecordSummary summary(file->TemporaryPath(), isatty(2) != 0);
    hr = control->Run();
    if (FAILED(hr)) {
        control->Stop();
        return Failure(self, "cannot start recording: " + DescribeHresult(hr));
    }
    bool ending = false;
    HRESULT failure = S_OK;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE) break;
            if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) {
                failure = static_cast<HRESULT>(p1);
                break;
            }
        }
        if (InterruptGuard::Requested() && !ending) {
            ending = true;
            for (InputSource* s : inputSources) s->EndInput();
            if (demoSource != nullptr) {
                demoSource->Video()->RequestEnd();
                demoSource->Audio()->RequestEnd();
            }
        }
        summary.Update(RecordedSpan(r.pins));
    }
    const HRESULT stopped = control->Stop();
    if (SUCCEEDED(failure) && FAILED(stopped)) failure = stopped;
    if (FAILED(failure)) return Failure(self, "recording failed: " + DescribeHresult(failure));
    // An input that failed or ended early still leaves a file of everything whole that
    // was read before, but the command tells it and fails.
    std::string readError;
    size_t cut = 0;
    for (InputSource* s : inputSources) {
        if (readError.empty()) readError = s->ReadError();
        cut += s->CutPackets();
    }
    if (!AnySampleDelivered(r.pins)) {
        return Failure(self, "nothing was recorded" + (readError.empty() ? "" : ": " + readError));
    }
    if (!file->Commit(&error)) return Failure(self, error);
    summary.Finish(*out, RecordedSpan(r.pins), r.recorded, r.leftOut, cut);
    if (!readError.empty()) return Failure(self, readError + "; " + *out + " holds what was read before");
    return kExitSuccess;
}

const std::string kHelp =
    std::string(
        "Usage: talvern record -o OUT [PASSWORD OPTION] [--demo[=SECONDS]] [INPUT...]\n"
        "Records every audio and video stream of the inputs into the encrypted file OUT.\n"
        "An INPUT is any file FFmpeg can open (MP4, MKV, MPEG-TS, raw H.264, ADTS AAC,\n"
        "WAV, M4V, Y4M, ...) or - for standard input. Streams the recorder cannot take\n"
        "are named with the reason and skipped. A live input records until it ends or\n"
        "until Ctrl-C (or SIGTERM, SIGHUP), which finishes the file so that it plays; a\n"
        "second Ctrl-C aborts. Only whole samples are stored. An input that fails or ends\n"
        "early exits 1 but keeps what was read; a recording that got no media leaves no\n"
        "file and never replaces OUT.\n\n"
        "  -o, --output OUT   the encrypted file to write (it appears when complete)\n"
        "  --demo[=SECONDS]   also record built-in content: a moving test pattern and a\n"
        "                     tone, 10 seconds unless given\n"
        "  --checkpoint S     make the recording recoverable every S seconds of media\n"
        "                     (1 unless given, 0 for never): if the recorder is killed or\n"
        "                     crashes, 'talvern repair' rebuilds it up to the last one\n"
        "  --sync             commit every checkpoint to the disk, so that a power loss\n"
        "                     too costs no more than the last S seconds\n"
        "  --map LIST         record only these streams, as ffmpeg's -map: INPUT:STREAM\n"
        "                     (0:1), INPUT:v or INPUT:a, or v or a for every input, comma-\n"
        "                     separated; a picked stream that cannot be recorded is an error\n"
        "  --vn, --an         leave out every video, every audio stream\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

const CommandRegistration kRegistration({"record", "record media into an encrypted file", kHelp.c_str(), &Run});

}  // namespace
