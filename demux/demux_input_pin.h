// The demultiplexer's input pin: connects to a file source's IAsyncReader and, as the
// root reader of the atom tree, serves the plain image bytes, decrypting on the fly.
#pragma once

#include "baseclasses/basepin.h"
#include "crypto/decrypting_reader.h"
#include "crypto/encrypt_handler.h"
#include "crypto/stream_magic.h"
#include "demux/atom_reader.h"

class CEncryptDemuxer;

class DemuxInputPin : public CBasePin,
                      public Demux::AtomReader,
                      public CEncryptHandler,
                      private AsyncReaderSource {
  public:
    DemuxInputPin(CEncryptDemuxer* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int index, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP EndOfStream() override;

    // Reads through the upstream IAsyncReader, asked for afresh on every call, without a
    // lock: the delivery threads of all output pins read at once, and split large reads
    // among the reader's workers. Reads made while the connection completes stay on the
    // connecting thread, which holds this filter's lock and the upstream filter's.
    HRESULT ReadAt(LONGLONG position, LONG count, BYTE* destination) override;
    LONGLONG Length() override;
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void ReleaseBuffer() override {}

    // Stored bytes in front of the encrypted image; a negative value is ignored. The key
    // is set through the handler's DeriveKey.
    void SetHeaderOffset(LONGLONG offset);
    // The decrypting reader's workers, which also read ahead for the delivery threads.
    SpanWorkers& ReadWorkers() { return reader.Workers(); }

    // Reads the first stored bytes of `source`: S_OK when they are the magic (the image
    // then starts behind it), E_FAIL when they differ, S_FALSE when the stream is shorter,
    // or the read's error.
    [[nodiscard]] HRESULT CheckMagic(IAsyncReader* source);

  private:
    // The connected pin's IAsyncReader, for one read.
    HRESULT GetAsyncReader(IAsyncReader** reader) override;

    CEncryptDemuxer* filter;
    DecryptingReader reader;
};
