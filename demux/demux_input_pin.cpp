#include "demux/demux_input_pin.h"

#include "demux/encrypt_demuxer.h"

DemuxInputPin::DemuxInputPin(CEncryptDemuxer* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin("DemuxInputPin", filter, lock, phr, WSTR("Input"), PINDIR_INPUT),
      filter(filter),
      reader(*this, *this) {}

// Any stream is worth a look; the filter decides once it has read the first bytes.
HRESULT DemuxInputPin::CheckMediaType(const CMediaType*) {
    return S_OK;
}

HRESULT DemuxInputPin::GetMediaType(int index, CMediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    if (index > 0) return VFW_S_NO_MORE_ITEMS;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Stream);
    type->SetSubtype(&GUID_NULL);
    return S_OK;
}

// The filter reads the movie here, inside ReceiveConnection (this filter's lock) inside the
// upstream pin's Connect (the upstream filter's lock, which its reads may take). No other
// thread reads meanwhile: output pins are made only once the movie is read.
HRESULT DemuxInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    reader.ReadOnCallingThread(true);
    hr = filter->OnInputConnect(receivePin);
    reader.ReadOnCallingThread(false);
    return hr;
}

HRESULT DemuxInputPin::BreakConnect() {
    HRESULT hr = CBasePin::BreakConnect();
    filter->RemoveOutputPins();
    return hr;
}

STDMETHODIMP DemuxInputPin::BeginFlush() {
    filter->DeliverBeginFlush();
    return S_OK;
}

STDMETHODIMP DemuxInputPin::EndFlush() {
    filter->DeliverEndFlush();
    return S_OK;
}

// The source is pulled from, never pushes: there is no stream to end here.
STDMETHODIMP DemuxInputPin::EndOfStream() {
    return S_OK;
}

HRESULT DemuxInputPin::ReadAt(LONGLONG position, LONG count, BYTE* destination) {
    return reader.ReadAt(position, count, destination);
}

LONGLONG DemuxInputPin::Length() {
    return reader.Length();
}

void DemuxInputPin::SetHeaderOffset(LONGLONG offset) {
    reader.SetHeaderOffset(offset);
}

HRESULT DemuxInputPin::CheckMagic(IAsyncReader* source) {
    return CheckStreamMagic(source, reader);
}

HRESULT DemuxInputPin::GetAsyncReader(IAsyncReader** result) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    IPin* connected = GetConnected();
    if (connected == nullptr) return E_NOINTERFACE;
    return connected->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(result)) == S_OK
               ? S_OK
               : E_NOINTERFACE;
}
