#include "tools/file_crypt.h"

#include <algorithm>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"
#include "tools/hresult_text.h"
#include "tools/output_file.h"
#include "tools/progress.h"

namespace {

constexpr LONG kPiece = 64 * 1024;

template <class T>
struct Held {
    T* object = nullptr;
    ~Held() { SafeRelease(&object); }
};

CryptResult Failed(const std::string& message) {
    return {CryptOutcome::kFailed, message};
}

CryptResult OpenInput(const std::string& path, Held<IAsyncReader>& reader) {
    HRESULT hr = CreateFileReader(Utf8ToWide(path).c_str(), &reader.object);
    if (FAILED(hr)) return Failed("cannot open '" + path + "': " + DescribeHresult(hr));
    return {CryptOutcome::kDone, ""};
}

CryptResult OpenOutput(const OutputFile& file, Held<IStream>& stream) {
    HRESULT hr = SHCreateStreamOnFileEx(Utf8ToWide(file.TemporaryPath()).c_str(), STGM_READWRITE,
                                        FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream.object);
    if (FAILED(hr))
        return Failed("cannot write '" + file.TemporaryPath() + "': " + DescribeHresult(hr));
    return {CryptOutcome::kDone, ""};
}

// Whether 8 bytes can start an ISO/IEC 14496-12 box in an image of `length` bytes: a
// 32-bit size (0: to the end, 1: a 64-bit size follows, else at least the header and at
// most the image) and a four-character type of printable characters.
bool PlausibleBoxHeader(const BYTE* header, LONGLONG length) {
    const LONGLONG size =
        (LONGLONG{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    const bool sizeFits = size == 0 || (size == 1 && length >= 16) || (size >= 8 && size <= length);
    return sizeFits &&
           std::all_of(header + 4, header + 8, [](BYTE c) { return c >= 0x20 && c <= 0x7E; });
}

// Like cp and openssl, the output is left to the system to flush; it is renamed into place
// once every byte has been written.
CryptResult Finish(Held<IStream>& stream, OutputFile& file) {
    SafeRelease(&stream.object);
    std::string error;
    if (!file.Commit(&error)) return Failed(error);
    return {CryptOutcome::kDone, ""};
}

}  // namespace

CryptResult EncryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password) {
    Held<IAsyncReader> reader;
    if (CryptResult r = OpenInput(input, reader); r.outcome != CryptOutcome::kDone) return r;
    LONGLONG total = 0;
    LONGLONG available = 0;
    HRESULT hr = reader.object->Length(&total, &available);
    if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));

    CEncryptHandler handler;
    hr = handler.DeriveKey(password.data(), password.size());
    if (FAILED(hr)) return Failed("cannot derive the key: " + DescribeHresult(hr));

    std::string error;
    std::optional<OutputFile> file = OutputFile::Create(output, &error);
    if (!file) return Failed(error);
    Held<IStream> stream;
    if (CryptResult r = OpenOutput(*file, stream); r.outcome != CryptOutcome::kDone) return r;
    EncryptingWriter writer(handler);
    hr = WriteStreamMagic(stream.object, writer);
    if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));

    std::vector<BYTE> piece(kPiece);
    Progress progress("encrypting", total);
    for (LONGLONG done = 0; done < total;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, total - done));
        hr = reader.object->SyncRead(done, n, piece.data());
        if (hr == S_FALSE) return Failed("'" + input + "' became shorter while it was read");
        if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));
        hr = writer.Append(stream.object, piece.data(), n);
        if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
        done += n;
        progress.Update(done);
    }
    // An empty input still gets its padding block, so that the result decrypts.
    if (total == 0 && FAILED(hr = writer.Append(stream.object, piece.data(), 0))) {
        return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
    }
    return Finish(stream, *file);
}

CryptResult DecryptFile(const std::string& input, const std::string& output,
                        const SecretBytes& password, bool checkBoxHeader) {
    Held<IAsyncReader> upstream;
    if (CryptResult r = OpenInput(input, upstream); r.outcome != CryptOutcome::kDone) return r;
    CEncryptHandler handler;
    HeldReaderSource source(upstream.object);
    DecryptingReader reader(handler, source);
    HRESULT hr = CheckStreamMagic(upstream.object, reader);
    if (hr == E_FAIL || hr == S_FALSE)
        return {CryptOutcome::kNotEncrypted, "'" + input + "' is not an encrypted file"};
    if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));

    hr = handler.DeriveKey(password.data(), password.size());
    if (FAILED(hr)) return Failed("cannot derive the key: " + DescribeHresult(hr));
    const CryptResult wrongPassword = {
        CryptOutcome::kWrongPassword,
        "wrong password or damaged file: '" + input + "' does not decrypt"};
    LONGLONG length = 0;
    hr = reader.ImageLength(&length);
    if (hr == NTE_BAD_DATA) return wrongPassword;
    if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));
    if (checkBoxHeader) {
        BYTE header[8] = {};
        if (length < 8 || reader.ReadAt(0, 8, header) != S_OK ||
            !PlausibleBoxHeader(header, length)) {
            return wrongPassword;
        }
    }

    std::string error;
    std::optional<OutputFile> file = OutputFile::Create(output, &error);
    if (!file) return Failed(error);
    Held<IStream> stream;
    if (CryptResult r = OpenOutput(*file, stream); r.outcome != CryptOutcome::kDone) return r;
    std::vector<BYTE> piece(kPiece);
    Progress progress("decrypting", length);
    for (LONGLONG done = 0; done < length;) {
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(kPiece, length - done));
        hr = reader.ReadAt(done, n, piece.data());
        if (hr == S_FALSE || hr == NTE_BAD_DATA) return wrongPassword;
        if (FAILED(hr)) return Failed("cannot read '" + input + "': " + DescribeHresult(hr));
        ULONG written = 0;
        hr = stream.object->Write(piece.data(), static_cast<ULONG>(n), &written);
        if (FAILED(hr)) return Failed("cannot write '" + output + "': " + DescribeHresult(hr));
        done += n;
        progress.Update(done);
    }
    return Finish(stream, *file);
}
