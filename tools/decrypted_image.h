// An encrypted file opened for the reader core: the file, its decrypting reader and the
// key, with the plain MP4 image offered as the root AtomReader, as the demultiplexer's
// input pin offers it. Opening tells apart the ways a file can fail to open, each with
// its own reason.
#pragma once

#include <memory>
#include <string>

#include "crypto/decrypting_reader.h"
#include "crypto/held_reader_source.h"
#include "demux/atom.h"
#include "platform/com_holder.h"
#include "tools/password_source.h"

class DecryptedImage final : public Demux::AtomReader {
  public:
    enum class Outcome {
        kOpened,
        kNotTalvern,     // no magic in front
        kWrongPassword,  // the last block's padding does not decrypt, nor does the first box
        kDamaged,        // cut inside a cipher block, or the start decrypts and the end not
        kNotMp4,         // decrypts, but does not start with an MP4 box
        kFailed,         // cannot be read at all
    };

    // Opens path and checks the magic; *message gives the reason for any other outcome
    // than kOpened, without the file's name.
    static Outcome Open(const std::string& path, std::unique_ptr<DecryptedImage>* image,
                        std::string* message);
    // Sets the key and checks that the image decrypts; `requireMp4`: the image must start
    // with an ISO/IEC 14496-12 box header, which also tells apart most wrong passwords
    // that the padding lets through.
    // With `wholeBlocks`, an end whose padding does not check out (a recording killed in
    // the middle of a write) is no refusal: the image is then every whole block stored.
    Outcome Unlock(const SecretBytes& password, bool requireMp4, std::string* message,
                   bool wholeBlocks = false);
    // Both steps, for a caller that has the password at hand; *message names the file.
    static Outcome Open(const std::string& path, const SecretBytes& password,
                        std::unique_ptr<DecryptedImage>* image, std::string* message,
                        bool wholeBlocks = false);
    ~DecryptedImage() override;
    DecryptedImage(const DecryptedImage&) = delete;
    DecryptedImage& operator=(const DecryptedImage&) = delete;

    // The size of the file on disk.
    LONGLONG StoredSize() const { return stored_; }

    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override { return length_; }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

    // The root atom of the image: payload = the whole image.
    Demux::AtomPtr Root() { return std::make_shared<Demux::Atom>(this, 0, length_, 0, 0); }

  private:
    explicit DecryptedImage(IAsyncReader* file);
    bool StartsWithBox(LONGLONG length);

    ComHolder<IAsyncReader> file_;
    CEncryptHandler handler_;
    HeldReaderSource source_;
    DecryptingReader reader_;
    LONGLONG stored_ = 0;
    LONGLONG length_ = 0;
};
