/*
 * Opens an encrypted file in two steps and serves its plain image by position. The first Open
 * checks the magic without a password; Unlock then derives the key, finds the image length and
 * sorts failures into wrong password, damage or foreign content. The second Open joins both steps
 * and puts the path before the message. ReadAt depends on the length_ that Unlock sets: until then
 * it is 0 and no byte can be read.
 */
#include "tools/decrypted_image.h"

#include <algorithm>

#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "tools/hresult_text.h"

namespace {

constexpr char kNotMp4Reason[] =
    "the decrypted content is not MP4 ('talvern decrypt --any-content' writes it out as it is)";

// Whether 8 bytes can start an ISO/IEC 14496-12 box in an image of `length` bytes: a
// 32-bit size (0: to the end, 1: a 64-bit size follows, else at least the header and at
// most the image) and a four-character type of printable characters.
bool PlausibleBoxHeader(const BYTE* header, LONGLONG length) {
    // The size is big-endian, so 00 00 00 18 gives 24. Widening the top byte before the shift
    // keeps sizes from 0x80000000 up positive.
    const LONGLONG size =
        (LONGLONG{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    // Size 1 needs 16 bytes, 8 for the header and 8 for the long size; sizes 2 to 7 could not even
    // hold the header and are refused.
    const bool sizeFits = size == 0 || (size == 1 && length >= 16) || (size >= 8 && size <= length);
    return sizeFits &&
           std::all_of(header + 4, header + 8, [](BYTE c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

// reader_ is built from handler_ and source_, so the class must go on declaring both before it.
DecryptedImage::DecryptedImage(IAsyncReader* file)
    : file_(file), source_(file), reader_(handler_, source_) {}

DecryptedImage::~DecryptedImage() = default;

DecryptedImage::Outcome DecryptedImage::Open(const std::string& path,
                                             std::unique_ptr<DecryptedImage>* image,
                                             std::string* message) {
    IAsyncReader* file = nullptr;
    HRESULT hr = CreateFileReader(Utf8ToWide(path).c_str(), &file);
    if (FAILED(hr)) {
        *message = "cannot open it: " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    std::unique_ptr<DecryptedImage> opened(new DecryptedImage(file));
    LONGLONG available = 0;
    hr = file->Length(&opened->stored_, &available);
    if (SUCCEEDED(hr)) hr = CheckStreamMagic(file, opened->reader_);
    // S_FALSE counts as a success code, so this test has to come before FAILED, or a file without
    // the magic would pass as opened.
    if (hr == E_FAIL || hr == S_FALSE) {
        *message = "not a Talvern file (it does not start with \"QVLT\")";
        return Outcome::kNotTalvern;
    }
    if (FAILED(hr)) {
        *message = "cannot read it: " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    *image = std::move(opened);
    return Outcome::kOpened;
}

bool DecryptedImage::StartsWithBox(LONGLONG length) {
    BYTE header[8] = {};
    // Only S_OK will do, since a short read may come back as S_FALSE and leave header partly
    // unfilled.
    return length >= 8 && reader_.ReadAt(0, 8, header) == S_OK &&
           PlausibleBoxHeader(header, length);
}

DecryptedImage::Outcome DecryptedImage::Open(const std::string& path, const SecretBytes& password,
                                             std::unique_ptr<DecryptedImage>* image,
                                             std::string* message, bool wholeBlocks) {
    std::unique_ptr<DecryptedImage> opened;
    Outcome outcome = Open(path, &opened, message);
    // The MP4 check is off on this path, so callers also get images of other content.
    if (outcome == Outcome::kOpened)
        outcome = opened->Unlock(password, false, message, wholeBlocks);
    if (outcome != Outcome::kOpened) {
        *message = path + ": " + *message;
        return outcome;
    }
    *image = std::move(opened);
    return outcome;
}

// The order of the checks decides the reason given: the length in blocks first, then the padding,
// then the first box. Only kOpened leaves a length_ to rely on.
DecryptedImage::Outcome DecryptedImage::Unlock(const SecretBytes& password, bool requireMp4,
                                               std::string* message, bool wholeBlocks) {
    HRESULT hr = handler_.DeriveKey(password.data(), password.size());
    if (FAILED(hr)) {
        *message = "cannot derive the key: " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    const LONGLONG unit = handler_.GetBlockSize();
    const LONGLONG cipher = stored_ - kStreamMagicSize;
    // In this mode bad padding still ends in kOpened, so that outcome is no proof of the right
    // password.
    if (wholeBlocks) {
        hr = reader_.ImageLength(&length_);
        if (hr == NTE_BAD_DATA) {
            // Rounds down to whole blocks: with blocks of 16 bytes, 1000 stored bytes give 62 * 16
            // = 992.
            length_ = reader_.Length() / unit * unit;
            return Outcome::kOpened;
        }
        if (FAILED(hr)) *message = "cannot read it: " + DescribeHresult(hr);
        return FAILED(hr) ? Outcome::kFailed : Outcome::kOpened;
    }
    // The first test also catches an empty body, which the remainder would let through. With
    // blocks of 16 bytes, a body of 40 leaves 8 over and counts as cut off.
    if (cipher < unit || cipher % unit != 0) {
        *message = "damaged Talvern file: it ends inside a cipher block (cut off)";
        return Outcome::kDamaged;
    }
    hr = reader_.ImageLength(&length_);
    if (hr == NTE_BAD_DATA) {
        // ECB blocks decrypt on their own: a first box that reads right means the key is
        // right and the end of the file is what is wrong.
        if (StartsWithBox(cipher)) {
            *message =
                "damaged Talvern file: the start decrypts but the last block does not (cut off "
                "or overwritten at the end)";
            return Outcome::kDamaged;
        }
        *message = "wrong password";
        return Outcome::kWrongPassword;
    }
    if (FAILED(hr)) {
        *message = "cannot read it: " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    // A wrong key can produce valid padding by chance; the box header is a second, independent
    // test of the result.
    if (requireMp4 && !StartsWithBox(length_)) {
        *message = kNotMp4Reason;
        return Outcome::kNotMp4;
    }
    return Outcome::kOpened;
}

HRESULT DecryptedImage::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    // The padding behind the image is not part of it.
    if (position < 0 || count < 0 || position > length_ - count) return S_FALSE;
    return reader_.ReadAt(position, count, destination);
}
