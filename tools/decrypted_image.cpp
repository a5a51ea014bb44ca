#include "tools/decrypted_image.h"

#include "crypto/stream_magic.h"
#include "platform/file_reader.h"
#include "platform/wstring.h"
#include "tools/hresult_text.h"

DecryptedImage::DecryptedImage(IAsyncReader* file)
    : file_(file), source_(file), reader_(handler_, source_) {}

DecryptedImage::~DecryptedImage() {
    SafeRelease(&file_);
}

DecryptedImage::Outcome DecryptedImage::Open(const std::string& path, const SecretBytes& password,
                                             std::unique_ptr<DecryptedImage>* image,
                                             std::string* message, bool wholeBlocks) {
    IAsyncReader* file = nullptr;
    HRESULT hr = CreateFileReader(Utf8ToWide(path).c_str(), &file);
    if (FAILED(hr)) {
        *message = "cannot open '" + path + "': " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    std::unique_ptr<DecryptedImage> opened(new DecryptedImage(file));
    hr = CheckStreamMagic(file, opened->reader_);
    if (hr == E_FAIL || hr == S_FALSE) {
        *message = "'" + path + "' is not an encrypted file";
        return Outcome::kNotEncrypted;
    }
    if (SUCCEEDED(hr)) hr = opened->handler_.DeriveKey(password.data(), password.size());
    if (SUCCEEDED(hr)) hr = opened->reader_.ImageLength(&opened->length_);
    if (hr == NTE_BAD_DATA && wholeBlocks) {
        const LONGLONG unit = opened->handler_.GetBlockSize();
        opened->length_ = opened->reader_.Length() / unit * unit;
        hr = S_OK;
    }
    if (hr == NTE_BAD_DATA) {
        *message = "wrong password or damaged file: '" + path + "' does not decrypt";
        return Outcome::kWrongPassword;
    }
    if (FAILED(hr)) {
        *message = "cannot read '" + path + "': " + DescribeHresult(hr);
        return Outcome::kFailed;
    }
    *image = std::move(opened);
    return Outcome::kOpened;
}

HRESULT DecryptedImage::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    // The padding behind the image is not part of it.
    if (position < 0 || count < 0 || position > length_ - count) return S_FALSE;
    return reader_.ReadAt(position, count, destination);
}
