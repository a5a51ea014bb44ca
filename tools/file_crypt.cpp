/*
 * Copies file contents in pieces through encryption or decryption. EncryptFile and ReencryptFile
 * differ only in the read function they hand to EncryptPieces; DecryptFile writes plain bytes to a
 * new file or, through DecryptToStream, straight to a stream. File output goes to the temporary
 * path of an OutputFile and gets its final name only in Finish, so a step that fails earlier
 * returns before the rename. Failures travel upwards as a CryptResult with a ready message.
 */
#include "tools/file_crypt.h"

#include <algorithm>
#include <vector>

#include "crypto/stream_magic.h"
#include "platform/com_holder.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"
#include "tools/hresult_text.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/stream_target.h"

namespace {

// A multiple of the 16-byte AES block, so only the last piece can end inside a block.
constexpr LONG kPiece = 64 * 1024;

CryptResult Failed(const std::string& message) {
    return {CryptOutcome::kFailed, message};
}

CryptResult OpenInput(const std::string& path, ComHolder<IAsyncReader>& reader) {
    HRESULT hr = CreateFileReader(Utf8ToWide(path).c_str(), reader.Out());
    if (FAILED(hr)) return Failed("cannot open '" + path + "': " + DescribeHresult(hr));
    return {CryptOutcome::kDone, ""};
}

// The call opens a file that must already exist (FALSE, and no STGM_CREATE), so OutputFile::Create
// has to come first.
CryptResult OpenOutput(const OutputFile& file, ComHolder<IStream>& stream) {
    HRESULT hr = SHCreateStreamOnFileEx(Utf8ToWide(file.TemporaryPath()).c_str(), STGM_READWRITE,
                                        FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, stream.Out());
    if (FAILED(hr))
        return Failed("cannot write '" + file.TemporaryPath() + "': " + DescribeHresult(hr));
    return {CryptOutcome::kDone, ""};
}

// Like cp and openssl, the output is left to the system to flush; it is renamed into place
// once every byte has been written.
CryptResult Finish(ComHolder<IStream>& stream, OutputFile& file) {
    stream.reset();  // closes the file before it is renamed
    std::string error;
    if (!file.Commit(&error)) return Failed(error);
    return {CryptOutcome::kDone, ""};
}

// Encrypts `total` bytes that `read(position, count, bytes)` gives (S_FALSE: fewer were
// there) into output under password. `input` names where they come from in messages.
template <class Read>
CryptResult EncryptPieces(Read read, LONGLONG total, const std::string& input,
                          const std::string& output, const SecretBytes& password,
                          const char* verb) {
    // The key comes before the output, so a failed derivation returns without having created a
    // file.
    CEncryptHandler handler;
    HRESULT hr = handler.DeriveKey(password.data(), password.size());
    if (FAILED(hr)) return Failed("cannot derive the key: " + DescribeHresult(hr));

    std::string error;
    std::optional<OutputFile> file = OutputFile::Create(output, &error);
    if (!file) return Failed(error);
    // Declared after file and so destroyed before it: on an early return the stream is released
    // while the OutputFile still exists.
    ComHolder<IStream> stream;
    if (CryptResult r = OpenOutput(*file, stream); r.outcome != CryptOutcome::kDone) return r;
    EncryptingWriter writer(handler);
    // The magic has to lead the file, ahead of the encrypted data.
    hr = WriteStreamMagic(stream.get(), writer);
    if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));

    std::vector<BYTE> piece(kPiece);
    Progress progress(verb, total);
    for (LONGLONG done = 0; done < total;) {
        // A 150000-byte input is taken as 65536, 65536 and 18928 bytes.
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, total - done));
        hr = read(done, n, piece.data());
        // S_FALSE is a success code that FAILED lets through, so it needs its own test; without
        // it, bytes left in the buffer from the piece before could be encrypted as input.
        if (hr == S_FALSE) return Failed("'" + input + "' became shorter while it was read");
        if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));
        hr = writer.Append(stream.get(), piece.data(), n);
        if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
        done += n;
        progress.Update(done);
    }
    // An empty input still gets its padding block, so that the result decrypts.
    if (total == 0 && FAILED(hr = writer.Append(stream.get(), piece.data(), 0))) {
        return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
    }
    // Flush must succeed before Finish, or a file whose last bytes were not written would get the
    // final name.
    hr = writer.Flush(stream.get());
    if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
    return Finish(stream, *file);
}

}  // namespace

CryptResult EncryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password) {
    ComHolder<IAsyncReader> reader;
    if (CryptResult r = OpenInput(input, reader); r.outcome != CryptOutcome::kDone) return r;
    LONGLONG total = 0;
    LONGLONG available = 0;
    // The length is taken once: bytes added to the input later are not read, and an input that
    // shrinks ends in the S_FALSE message. Only total is used; Length asks for both pointers.
    HRESULT hr = reader->Length(&total, &available);
    if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));
    auto read = [&](LONGLONG at, LONG n, BYTE* into) { return reader->SyncRead(at, n, into); };
    return EncryptPieces(read, total, input, output, password, "encrypting");
}

// The image must be unlocked already. Its plain bytes go from the piece buffer straight into the
// writer, with no plain file in between.
CryptResult ReencryptFile(DecryptedImage& image, const std::string& input,
                          const std::string& output, const SecretBytes& password) {
    auto read = [&](LONGLONG at, LONG n, BYTE* into) { return image.ReadAt(at, n, into); };
    return EncryptPieces(read, image.Length(), input, output, password, "re-encrypting");
}

namespace {

// Standard output or a FIFO, a terminal, a device: written in place, piece after piece.
CryptResult DecryptToStream(DecryptedImage& image, const std::string& output) {
    std::string error;
    const int fd = OpenStream(output, &error);
    if (fd < 0) return Failed(error);
    std::vector<BYTE> piece(kPiece);
    const LONGLONG length = image.Length();
    // Errors are kept here instead of returned at once, so that the loop ends and CloseStream runs
    // after a failure too. Pieces sent before the failure stay sent.
    CryptResult result = {CryptOutcome::kDone, ""};
    for (LONGLONG done = 0; done < length && result.outcome == CryptOutcome::kDone;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, length - done));
        const HRESULT hr = image.ReadAt(done, n, piece.data());
        if (hr == S_FALSE) {
            result = Failed("the file became shorter while it was read");
        } else if (FAILED(hr)) {
            result = Failed("cannot read the file: " + DescribeHresult(hr));
        } else if (!WriteToStream(fd, piece.data(), static_cast<size_t>(n))) {
            result = Failed("cannot write '" + output + "'");
        }
        // This also runs after a failure, where the loop stops because of result.
        done += n;
    }
    CloseStream(fd);
    return result;
}

}  // namespace

CryptResult DecryptFile(DecryptedImage& image, const std::string& output) {
    // A stream cannot be renamed into place, so it is dealt with before an OutputFile is created.
    if (IsStreamOutput(output)) return DecryptToStream(image, output);
    std::string error;
    std::optional<OutputFile> file = OutputFile::Create(output, &error);
    if (!file) return Failed(error);
    ComHolder<IStream> stream;
    if (CryptResult r = OpenOutput(*file, stream); r.outcome != CryptOutcome::kDone) return r;
    std::vector<BYTE> piece(kPiece);
    const LONGLONG length = image.Length();
    Progress progress("decrypting", length);
    // An empty image skips the loop and still reaches Finish, which puts an empty file in place.
    for (LONGLONG done = 0; done < length;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, length - done));
        HRESULT hr = image.ReadAt(done, n, piece.data());
        if (hr == S_FALSE) return Failed("the file became shorter while it was read");
        if (FAILED(hr)) return Failed("cannot read the file: " + DescribeHresult(hr));
        ULONG written = 0;
        hr = stream->Write(piece.data(), static_cast<ULONG>(n), &written);
        if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
        done += n;
        progress.Update(done);
    }
    return Finish(stream, *file);
}
