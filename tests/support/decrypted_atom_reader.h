// The root reader the demultiplexer's input pin lays over a stored file: the magic checked,
// then every image read through the decrypting reader, the length its stored bytes. For
// tests and fuzz targets that open encrypted files without a filter graph.
#pragma once

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "demux/atom.h"

class DecryptedAtomReader final : public Demux::AtomReader {
  public:
    // `stored` is the whole file, magic first; `keyed` must outlive the reader.
    DecryptedAtomReader(CEncryptHandler& keyed, IAsyncReader* stored)
        : source_(stored), reader_(keyed, source_) {}

    // S_OK when the magic is there; the image then starts behind it.
    [[nodiscard]] HRESULT Open() {
        IAsyncReader* held = nullptr;
        HRESULT hr = source_.GetAsyncReader(&held);
        if (FAILED(hr)) return hr;
        hr = CheckStreamMagic(held, reader_);
        held->Release();
        return hr;
    }

    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override {
        return reader_.ReadAt(position, count, destination);
    }
    LONGLONG Length() override { return reader_.Length(); }
    // The image without the final block's padding.
    [[nodiscard]] HRESULT ImageLength(LONGLONG* length) { return reader_.ImageLength(length); }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

    Demux::AtomPtr Root() { return std::make_shared<Demux::Atom>(this, 0, Length(), 0, 0); }

  private:
    HeldReaderSource source_;
    DecryptingReader reader_;
};
