// talvern repair [PASSWORD OPTION] [-o OUT] FILE: rebuilds a playable recording from one
// that never finished (killed, crashed, powered off): the image up to its last checkpoint
// with a moov indexing every sample the checkpoints name. FILE is only read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "mp4writer/recovered_movie.h"
#include "mux/encrypted_stream_root.h"
#include "platform/com_holder.h"
#include "platform/wstring.h"
#include "tools/command.h"
#include "tools/decrypted_image.h"
#include "tools/hresult_text.h"
#include "tools/output_file.h"
#include "tools/recording_recovery.h"

namespace {

constexpr OptionSpec kRepairOptions[] = {{"output", true, 'o'}};
// Bytes copied per step: 1 << 20 is 1,048,576, which is also the size of the one buffer used.
constexpr LONG kPiece = 1 << 20;

// The leftover of `talvern record -o rec.qvlt` becomes rec.qvlt; any other FILE.ext becomes
// FILE-repaired.ext beside it.
std::string DefaultOutput(const std::string& input) {
    const std::string target = LeftoverTarget(input);
    if (!target.empty()) return target;
    const std::filesystem::path p(input);
    // Only the last extension is split off: "clips/rec.qvlt" becomes "clips/rec-repaired.qvlt",
    // and a name without an extension just gets "-repaired" at its end.
    return (p.parent_path() / (p.stem().string() + "-repaired" + p.extension().string())).string();
}

// Goes from cheap checks to costly work: options and output name first, then the password and the
// scan, and only then the output file. A refusal up to that point therefore happens before
// OutputFile::Create is called.
int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kPasswordOptions, kRepairOptions,
                                                  kOverwriteOptions};
    std::string error;
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    if (!parsed) return status;
    if (parsed->Operands().size() != 1) return UsageError(self, "needs one unfinished recording");
    const std::string& input = parsed->Operands()[0];
    const std::string output = parsed->Value("output").value_or(DefaultOutput(input));
    if (output.empty()) return UsageError(self, "-o needs a file name");
    const std::optional<Overwrite> overwrite = OverwriteChoice(*parsed);
    if (!overwrite) return UsageError(self, "give only one of -y and -n");
    // The damaged input is never written, not even when named as the output.
    std::error_code ec;
    // This compares the files themselves, not their spelling, so a link or another path to the
    // input is caught too. An output that does not exist yet counts as different, and ec keeps
    // that case from throwing.
    if (std::filesystem::equivalent(input, output, ec))
        return Failure(self, "the repaired recording must go to another file than '" + input + "'");
    if (!CheckSeekableOutput(output, &error) || !CheckNewOutput(output, *overwrite, &error))
        return Failure(self, error);
    std::optional<SecretBytes> password =
        CommandPassword(self, *parsed, input, PasswordUse::kOpen, &status);
    if (!password) return status;

    std::unique_ptr<DecryptedImage> image;
    if (DecryptedImage::Open(input, *password, &image, &error, true) !=
        DecryptedImage::Outcome::kOpened) {
        return Failure(self, error);
    }
    // The scan runs on the image opened here because the copy below reads its data from the same
    // image.
    const Demux::RecordingScan scan = Demux::ScanRecording(*image);
    using State = Demux::RecordingScan::State;
    // These three states are turned away because the rest needs what an unfinished recording with
    // a checkpoint provides: the bytes to keep and the checkpoints to build the index from.
    if (scan.state == State::kNotRecording)
        return Failure(self, "wrong password, or '" + input + "' is not a recording");
    if (scan.state == State::kFinished)
        return Failure(self, "'" + input + "' is a finished recording: it plays as it is");
    if (scan.state == State::kUnrecoverable) return Failure(self, UnfinishedHint(input, scan));

    CEncryptHandler keyed;
    // The key comes from the password that opened the input, so the repaired file opens with the
    // same password.
    HRESULT hr = keyed.DeriveKey(password->data(), password->size());
    if (FAILED(hr)) return Failure(self, "cannot derive the key: " + DescribeHresult(hr));
    std::optional<OutputFile> file = OutputFile::Create(output, &error);
    if (!file) return Failure(self, error);
    ComHolder<IStream> stream;
    // The FALSE means that the file must already exist: it is the temporary one belonging to
    // OutputFile, and the output name is not touched yet.
    hr = SHCreateStreamOnFileEx(Utf8ToWide(file->TemporaryPath()).c_str(), STGM_READWRITE,
                                FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Out());
    if (FAILED(hr)) return Failure(self, "cannot write '" + output + "': " + DescribeHresult(hr));
    std::unique_ptr<EncryptedStreamRoot> root;
    hr = EncryptedStreamRoot::Start(stream.get(), keyed, &root);
    stream.reset();  // the root holds its own
    const auto writeFailure = [&](HRESULT why) {
        return Failure(self, "cannot write '" + output + "': " + DescribeHresult(why));
    };
    if (FAILED(hr)) return writeFailure(hr);

    // The boxes up to the last checkpoint keep their positions, so the chunk offsets that the
    // checkpoints hold stay right.
    std::vector<BYTE> piece(kPiece);
    // The last piece is whatever remains: 2,500,000 kept bytes are copied as 1,048,576, 1,048,576
    // and 402,848. The minimum is taken in 64 bits, so the cast to LONG cannot cut a large
    // remainder.
    for (LONGLONG done = 0; done < scan.keptBytes;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, scan.keptBytes - done));
        hr = image->ReadAt(done, n, piece.data());
        // Anything but S_OK stops the repair, including success codes such as S_FALSE, so a read
        // that was not fully successful does not get stale buffer bytes appended.
        if (hr != S_OK) return Failure(self, "cannot read '" + input + "': " + DescribeHresult(hr));
        hr = root->Append(piece.data(), n);
        if (FAILED(hr)) return writeFailure(hr);
        done += n;
    }
    // The index goes after the copied bytes, so it does not move them. The root is committed only
    // once the index is written.
    hr = Muxer::WriteRecoveredMovie(*root, scan.checkpoints);
    if (SUCCEEDED(hr)) hr = root->Commit();
    if (FAILED(hr)) return writeFailure(hr);
    // The local stream reference was dropped earlier, so this gives up the root's hold on the
    // temporary file before the file is committed under its final name.
    root.reset();
    if (!file->Commit(&error)) return Failure(self, error);
    std::fprintf(stderr, "talvern repair: %lld samples, %.1f s of media -> %s\n",
                 static_cast<long long>(scan.samples), static_cast<double>(scan.span) / 1e7,
                 output.c_str());
    return kExitSuccess;
}

const std::string kHelp =
    std::string(
        "Usage: talvern repair [PASSWORD OPTION] [-o OUT] FILE\n"
        "Rebuilds a playable recording from FILE, a recording that never finished: the\n"
        "hidden .NAME.tmp-XXXXXX file that a killed 'talvern record -o NAME' leaves, or a\n"
        "file a crashed program was recording into. Every sample up to the recording's\n"
        "last checkpoint (about one second before it stopped) is kept, on all tracks.\n"
        "FILE is not changed; the result appears complete or not at all.\n\n"
        "  -o, --output OUT   the file to write; by default NAME for a leftover of\n"
        "                     'talvern record -o NAME', else FILE-repaired.EXT beside FILE\n") +
    kOverwriteHelp + "\n" + kPasswordHelp;

// This has to stay below kHelp: objects in one source file are initialized in order of definition,
// and the pointer from c_str() is taken here. It stays valid because kHelp is constant and lives
// as long as the program.
const CommandRegistration kRegistration({"repair", "recover an unfinished recording", kHelp.c_str(),
                                         &Run});

}  // namespace
