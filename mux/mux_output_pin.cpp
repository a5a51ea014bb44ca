/*
 * Passes the muxed image to the IStream of the connected pin through an encrypting writer, which
 * keeps the image's length and the bytes not yet written. A connection only proves that the peer
 * offers a stream; PrepareStream takes it for a recording, and WriteMagic, the appends and the
 * positioned writes then use it until ReleaseStream lets it go. The stream and the writer change
 * together under one lock, so a write never meets one without the other's matching state.
 */
#include "mux/mux_output_pin.h"

#include "crypto/module_guids.h"
#include "crypto/stream_magic.h"
#include "platform/mediaguids.h"

CMuxOutputPin::CMuxOutputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* phr)
    : CBaseOutputPin("CMuxOutputPin", filter, filterLock, phr, WSTR("Output")), writer_(*this) {}

CMuxOutputPin::~CMuxOutputPin() {
    ReleaseStream();
}

HRESULT CMuxOutputPin::CheckMediaType(const CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    return *type->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Position 0 offers a stream with no particular subtype, position 1 the encrypted one, and 2 ends
// the list. CheckMediaType looks at the major type alone, so it accepts both.
HRESULT CMuxOutputPin::GetMediaType(int position, CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Stream);
    type->SetSubtype(position == 0 ? &GUID_NULL : &MEDIASUBTYPE_EncryptedStream);
    return S_OK;
}

HRESULT CMuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (allocator == nullptr || request == nullptr) return E_POINTER;
    request->cBuffers = 20;
    request->cbBuffer = 4096;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    return allocator->SetProperties(request, &actual);
}

HRESULT CMuxOutputPin::CheckConnect(IPin* pin) {
    const HRESULT hr = CBaseOutputPin::CheckConnect(pin);
    // The base answers E_NOINTERFACE for a peer without IMemInputPin; the plain pin check then
    // decides alone.
    return hr == E_NOINTERFACE ? CBasePin::CheckConnect(pin) : hr;
}

HRESULT CMuxOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pInputPin != nullptr ? CBaseOutputPin::CompleteConnect(receivePin) : S_OK;
    if (FAILED(hr)) return hr;
    ComHolder<IStream> stream;  // asked for only to see that the peer offers it
    return receivePin->QueryInterface(IID_IStream, stream.OutVoid());
}

HRESULT CMuxOutputPin::BreakConnect() {
    // Let go before the base drops the peer, so that its stream is not held past the connection.
    ReleaseStream();
    return CBaseOutputPin::BreakConnect();
}

HRESULT CMuxOutputPin::Active() {
    // The base's Active fails without an allocator, which would keep the filter from starting on a
    // stream-only connection.
    return m_pAllocator != nullptr ? CBaseOutputPin::Active() : S_OK;
}

HRESULT CMuxOutputPin::Inactive() {
    return m_pAllocator != nullptr ? CBaseOutputPin::Inactive() : S_OK;
}

LONGLONG CMuxOutputPin::Length() {
    CAutoLock hold(&lock_);
    return writer_.Length();
}

// Without a stream the writer answers E_NOINTERFACE (and Append still advances the length).
HRESULT CMuxOutputPin::WriteAt(LONGLONG position, const BYTE* data, LONG count) {
    CAutoLock hold(&lock_);
    return writer_.WriteAt(stream_.get(), position, data, count);
}

HRESULT CMuxOutputPin::Append(const BYTE* data, LONG count) {
    CAutoLock hold(&lock_);
    return writer_.Append(stream_.get(), data, count);
}

void CMuxOutputPin::SetHeaderOffset(LONGLONG offset) {
    CAutoLock hold(&lock_);
    writer_.SetHeaderOffset(offset);
}

HRESULT CMuxOutputPin::WriteThrough() {
    CAutoLock hold(&lock_);
    return writer_.Flush(stream_.get());
}

HRESULT CMuxOutputPin::StartWriteThrough() {
    CAutoLock hold(&lock_);
    return writer_.FlushBehind(stream_.get());
}

size_t CMuxOutputPin::PendingWriteThroughs(bool waitForOne, HRESULT* failure) {
    CAutoLock hold(&lock_);
    // The lock stays held while this waits, so other writes wait too.
    return writer_.FlushesBehindPending(waitForOne, failure);
}

HRESULT CMuxOutputPin::CommitStore() {
    CAutoLock hold(&lock_);
    if (stream_ == nullptr) return E_NOINTERFACE;
    // Flushed first, since a commit covers only what has reached the stream; if that fails,
    // nothing is committed.
    const HRESULT hr = writer_.Flush(stream_.get());
    return FAILED(hr) ? hr : stream_->Commit(0);
}

HRESULT CMuxOutputPin::PrepareStream() {
    CAutoLock hold(&lock_);
    // Dropped before the connection is looked at, so a failure leaves no stream from an earlier
    // recording.
    stream_.reset();
    writer_.Reset();
    IPin* connected = GetConnected();
    if (connected == nullptr) return VFW_E_NOT_CONNECTED;
    return connected->QueryInterface(IID_IStream, stream_.OutVoid());
}

HRESULT CMuxOutputPin::WriteMagic() {
    CAutoLock hold(&lock_);
    return WriteStreamMagic(stream_.get(), writer_);
}

void CMuxOutputPin::ReleaseStream() {
    CAutoLock hold(&lock_);
    // Nothing is flushed here: WriteThrough has to come first if the image's tail is to be kept.
    stream_.reset();
    writer_.Reset();
}
