// An encrypted stream (a file on disk, or any IStream) as the writer core's root: the
// magic, then every image byte through the encrypting writer; and the way back, decrypting such a
// file into its plain MP4 image piece by piece. Header-only and free of the test
// framework, so that benchmarks use the same root.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "mp4writer/atom_writer.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"

class EncryptedStreamRoot final : public Muxer::AtomWriter {
  public:
    // The root over `stream` (it takes a reference) with the key of `keyed`, the magic
    // written.
    static HRESULT Start(IStream* stream, CEncryptHandler& keyed,
                         std::unique_ptr<EncryptedStreamRoot>* root) {
        stream->AddRef();
        auto made = std::unique_ptr<EncryptedStreamRoot>(new EncryptedStreamRoot(keyed, stream));
        const HRESULT hr = WriteStreamMagic(stream, made->writer_);
        if (FAILED(hr)) return hr;
        *root = std::move(made);
        return S_OK;
    }
    // A new encrypted file at `path`.
    static HRESULT Create(const std::filesystem::path& path, CEncryptHandler& keyed,
                          std::unique_ptr<EncryptedStreamRoot>* root) {
        IStream* stream = nullptr;
        const WString wide = Utf8ToWide(path.string());
        const HRESULT hr = SHCreateStreamOnFileEx(wide.c_str(), STGM_READWRITE | STGM_CREATE,
                                                  FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
        if (FAILED(hr)) return hr;
        const HRESULT started = Start(stream, keyed, root);
        stream->Release();
        return started;
    }
    ~EncryptedStreamRoot() override { stream_->Release(); }

    LONGLONG Length() override { return writer_.Length(); }
    LONGLONG Position() override { return 0; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override {
        return writer_.WriteAt(stream_, position, data, count);
    }
    HRESULT Append(const BYTE* data, LONG count) override {
        return writer_.Append(stream_, data, count);
    }

  private:
    EncryptedStreamRoot(CEncryptHandler& keyed, IStream* stream)
        : writer_(keyed), stream_(stream) {}

    EncryptingWriter writer_;
    IStream* stream_;
};

// Writes the plain image of the encrypted file `in` to `out`, one MiB at a time.
inline HRESULT DecryptFile(const std::filesystem::path& in, CEncryptHandler& keyed,
                           const std::filesystem::path& out) {
    IAsyncReader* file = nullptr;
    const WString wide = Utf8ToWide(in.string());
    HRESULT hr = CreateFileReader(wide.c_str(), &file);
    if (FAILED(hr)) return hr;
    HeldReaderSource source(file);
    file->Release();
    DecryptingReader reader(keyed, source);
    IAsyncReader* held = nullptr;
    hr = source.GetAsyncReader(&held);
    if (FAILED(hr)) return hr;
    hr = CheckStreamMagic(held, reader);
    held->Release();
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    LONGLONG length = 0;
    hr = reader.ImageLength(&length);
    if (FAILED(hr)) return hr;

    std::unique_ptr<FILE, int (*)(FILE*)> plain(std::fopen(out.string().c_str(), "wb"),
                                                std::fclose);
    if (!plain) return E_FAIL;
    std::vector<BYTE> piece(1 << 20);
    for (LONGLONG at = 0; at < length;) {
        const LONG n =
            static_cast<LONG>(std::min<LONGLONG>(length - at, static_cast<LONGLONG>(piece.size())));
        hr = reader.ReadAt(at, n, piece.data());
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        if (std::fwrite(piece.data(), 1, static_cast<size_t>(n), plain.get()) !=
            static_cast<size_t>(n))
            return E_FAIL;
        at += n;
    }
    return S_OK;
}
