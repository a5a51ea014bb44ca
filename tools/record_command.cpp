// talvern record -o OUT [PASSWORD OPTION] [--demo[=SECONDS]] [INPUT...]: records foreign
// media files (or standard input, or built-in demo content) into an encrypted file
// through the writing filter.
#include <unistd.h>
#include <cstdio>
#include <memory>

#include "platform/cocreate.h"
#include "tools/command.h"
#include "tools/filter_module.h"
#include "tools/interrupt.h"
#include "tools/media_loader.h"
#include "tools/output_file.h"
#include "tools/password_source.h"
#include "tools/record_settings.h"
#include "tools/record_summary.h"
#include "tools/recording_graph.h"
#include "tools/recording_recovery.h"

namespace {

// Unfinished recordings an earlier run left beside the output, with how to recover them.
void TellLeftovers(const std::string& out) {
    // Only tells: a leftover is neither changed here nor a reason to stop the new recording.
    for (const std::string& leftover : LeftoverRecordings(out)) {
        std::fprintf(stderr,
                     "talvern record: %s is an unfinished recording of %s left by an earlier run; "
                     "'talvern repair %s' recovers it\n",
                     leftover.c_str(), out.c_str(), leftover.c_str());
    }
}

// An input that failed or ended early still leaves a file of everything whole that was
// read before, but the command tells it and fails.
int Report(const Command& self, const RecordSettings& settings, RecordingGraph& recording,
           OutputFile& file, RecordSummary& summary) {
    const std::string readError = recording.ReadError();
    // Returns before Commit, so a recording without media is never put in the place of OUT.
    if (!recording.AnySampleDelivered())
        return Failure(self, "nothing was recorded" + (readError.empty() ? "" : ": " + readError));
    std::string error;
    // The samples went to the temporary path until now. The commit comes before a read error is
    // told, because that message says that OUT holds what was read.
    if (!file.Commit(&error)) return Failure(self, error);
    summary.Finish(settings.out, recording.RecordedSpan(), recording.Recorded(),
                   recording.LeftOut(), recording.CutPackets());
    // The file stays committed; the message and the exit status are what mark the recording as
    // partial.
    if (!readError.empty())
        return Failure(self, readError + "; " + settings.out + " holds what was read before");
    return kExitSuccess;
}

// Runs the command in an order that lets wrong arguments, a missing library or a bad input end it
// before an output file is created. Each failing step returns at once, and Commit is reached only
// through Report. The order of the locals matters as well: they are destroyed in reverse, so the
// graph goes before the output file it writes to and before the vector of inputs it was given.
int Run(const Command& self, const std::vector<std::string>& args) {
    int status = kExitSuccess;
    // An empty result comes with its exit code in `status`, which is passed on as it is.
    const std::optional<RecordSettings> settings = ReadRecordSettings(self, args, &status);
    if (!settings) return status;
    // Asked before this run creates its own temporary file, so that file cannot turn up among the
    // leftovers.
    TellLeftovers(settings->out);
    // Only foreign inputs need FFmpeg; its absence is told before the password is asked.
    std::string error;
    // Stays null for a recording of demo content alone; the loop that opens inputs then has no
    // rounds and never uses it.
    const MediaLibrary* media = nullptr;
    if (!settings->Inputs().empty()) {
        media = LoadMediaLibrary(&error);
        if (media == nullptr) return Failure(self, error);
    }
    std::optional<SecretBytes> password =
        CommandPassword(self, settings->args, settings->out, PasswordUse::kProtect, &status);
    if (!password) return status;

    // Open the inputs first: a wrong input name should not leave anything behind.
    std::vector<std::unique_ptr<MediaInput>> inputs;
    // One input that cannot be opened ends the command; those opened before it are released with
    // the vector.
    for (const std::string& path : settings->Inputs()) {
        std::unique_ptr<MediaInput> input = media->OpenInput(path, &error);
        if (input == nullptr) return Failure(self, error);
        inputs.push_back(std::move(input));
    }
    // A choice such as 0:1 can be matched only against opened inputs, so it is applied here rather
    // than when the arguments are read, but still before an output file exists.
    if (!settings->selection.Apply(inputs, &error)) return Failure(self, error);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const HRESULT hr = EnsureFilterModuleRegistered();
    if (FAILED(hr))
        return Failure(self, "cannot register the filter module: " + RegistrationFailure(hr));
    // From here on there is a file to look after: the graph writes to its temporary path, and
    // Commit in Report completes it as OUT.
    std::optional<OutputFile> file = OutputFile::Create(settings->out, &error);
    if (!file) return Failure(self, error);

    RecordingGraph recording;
    if (!recording.Build(*settings, *password, file->TemporaryPath(), &error))
        return Failure(self, error);
    // Inputs and demo content add up: --demo=5 with one input file records both into the same
    // output.
    recording.AddInputs(inputs);
    if (settings->demo > 0) recording.AddDemo(settings->demo);
    // A single connected stream is enough to go on; only a graph with none is refused.
    if (!recording.AnyStreamConnected())
        return Failure(self, "no stream of the input can be recorded");

    // Lives until Run returns, so it covers the commit and the summary in Report as well as the
    // recording itself.
    InterruptGuard interrupt(file->TemporaryPath());
    RecordSummary summary(file->TemporaryPath(), isatty(2) != 0);
    // A failure here skips Report and with it the commit. An input that broke off is a different
    // case: Report learns of it from ReadError and still keeps the file.
    if (!recording.Run(summary, &error)) return Failure(self, error);
    return Report(self, *settings, recording, *file, summary);
}

// Has to be defined above kRegistration, which takes a pointer into this string: objects in one
// source file are initialised in the order of their definitions. The 10 seconds named for --demo
// repeat the default in tools/record_settings.cpp, so both must change together.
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

// Constructed at program start, which is how Run becomes reachable; nothing else here refers to
// it.
const CommandRegistration kRegistration({"record", "record media into an encrypted file",
                                         kHelp.c_str(), &Run});

}  // namespace
