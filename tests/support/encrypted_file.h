// An encrypted stream as the writer core's root (mux/encrypted_stream_root.h), and the way
// back, decrypting such a file into its plain MP4 image piece by piece. Header-only and free
// of the test framework, so that benchmarks use the same root.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "crypto/held_reader_source.h"
#include "crypto/stream_magic.h"
#include "mux/encrypted_stream_root.h"
#include "platform/file_reader.h"
#include "platform/file_stream.h"
#include "platform/wstring.h"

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
