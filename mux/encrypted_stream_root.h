// An encrypted stream (a file on disk, or any IStream) as the writer core's root: the magic,
// then every image byte through the encrypting writer. For writers of whole images outside a
// graph: repairing a recording, tests and benchmarks.
#pragma once

#include <filesystem>
#include <memory>

#include "crypto/encrypting_writer.h"
#include "crypto/stream_magic.h"
#include "mp4base/atom_writer.h"
#include "platform/com_holder.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"

class EncryptedStreamRoot final : public Mp4::AtomWriter {
  public:
    // The root over `stream` (it takes a reference) with the key of `keyed`, the magic
    // written.
    static HRESULT Start(IStream* stream, CEncryptHandler& keyed,
                         std::unique_ptr<EncryptedStreamRoot>* root) {
        auto made = std::unique_ptr<EncryptedStreamRoot>(
            new EncryptedStreamRoot(keyed, ShareReference(stream)));
        const HRESULT hr = WriteStreamMagic(stream, made->writer_);
        if (FAILED(hr)) return hr;
        *root = std::move(made);
        return S_OK;
    }
    // A new encrypted file at `path`.
    static HRESULT Create(const std::filesystem::path& path, CEncryptHandler& keyed,
                          std::unique_ptr<EncryptedStreamRoot>* root) {
        ComHolder<IStream> stream;
        const WString wide = Utf8ToWide(path.string());
        const HRESULT hr =
            SHCreateStreamOnFileEx(wide.c_str(), STGM_READWRITE | STGM_CREATE,
                                   FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, stream.Out());
        if (FAILED(hr)) return hr;
        return Start(stream.get(), keyed, root);
    }

    LONGLONG Length() override { return writer_.Length(); }
    LONGLONG Position() override { return 0; }
    HRESULT WriteAt(LONGLONG position, const BYTE* data, LONG count) override {
        return writer_.WriteAt(stream_.get(), position, data, count);
    }
    HRESULT Append(const BYTE* data, LONG count) override {
        return writer_.Append(stream_.get(), data, count);
    }
    // Writes what the encrypting writer holds: the stream then holds the whole image.
    [[nodiscard]] HRESULT Flush() { return writer_.Flush(stream_.get()); }
    // Flushes, then makes what was written durable (the stream's Commit).
    [[nodiscard]] HRESULT Commit() {
        const HRESULT hr = Flush();
        return FAILED(hr) ? hr : stream_->Commit(0);
    }

  private:
    EncryptedStreamRoot(CEncryptHandler& keyed, ComHolder<IStream> stream)
        : writer_(keyed), stream_(std::move(stream)) {}

    EncryptingWriter writer_;
    ComHolder<IStream> stream_;
};
