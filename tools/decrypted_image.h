// An encrypted file opened for the reader core: the file, its decrypting reader and the
// key, with the plain MP4 image offered as the root AtomReader, as the demultiplexer's
// input pin offers it.
#pragma once

#include <memory>
#include <string>

#include "crypto/decrypting_reader.h"
#include "crypto/held_reader_source.h"
#include "demux/atom.h"
#include "tools/password_source.h"

class DecryptedImage final : public Demux::AtomReader {
  public:
    enum class Outcome { kOpened, kNotEncrypted, kWrongPassword, kFailed };

    // Opens path with the password; *message says why when the outcome is not kOpened.
    // With `wholeBlocks`, an end whose padding does not check out (a recording killed in
    // the middle of a write) is no refusal: the image is then every whole block stored.
    static Outcome Open(const std::string& path, const SecretBytes& password,
                        std::unique_ptr<DecryptedImage>* image, std::string* message,
                        bool wholeBlocks = false);
    ~DecryptedImage() override;
    DecryptedImage(const DecryptedImage&) = delete;
    DecryptedImage& operator=(const DecryptedImage&) = delete;

    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override { return length_; }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

    // The root atom of the image: payload = the whole image.
    Demux::AtomPtr Root() { return std::make_shared<Demux::Atom>(this, 0, length_, 0, 0); }

  private:
    explicit DecryptedImage(IAsyncReader* file);

    IAsyncReader* file_;
    CEncryptHandler handler_;
    HeldReaderSource source_;
    DecryptingReader reader_;
    LONGLONG length_ = 0;
};
