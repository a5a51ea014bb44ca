/*
 * Inverts every byte of samples of one media type. The type given to the constructor is the only
 * one accepted at the input and offered at the output, so a sample keeps its format and length.
 * Receive wraps the base class's work in a flag that StopStreaming reads, which lets a stop
 * overlapping a delivery leave a lasting mark.
 */
#include "byte_inverter.h"

#include <cstring>

namespace {

constexpr CLSID kByteInverterClsid = {0x7E57F11E, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

}  // namespace

ByteInverter::ByteInverter(CMediaType type, CallLog* log)
    : CTransformFilter("ByteInverter", nullptr, kByteInverterClsid),
      type_(std::move(type)),
      log_(log) {}

HRESULT ByteInverter::CheckInputType(const CMediaType* mtIn) {
    return *mtIn == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ByteInverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    return *mtIn == type_ && *mtOut == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ByteInverter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
    // Read when the allocator is set up, so a test has to change buffers before that.
    pProp->cBuffers = buffers;
    pProp->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual;
    return pAllocator->SetProperties(pProp, &actual);
}

HRESULT ByteInverter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(type_);
}

HRESULT ByteInverter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    pIn->GetPointer(&in);
    pOut->GetPointer(&out);
    const LONG length = pIn->GetActualDataLength();
    if (length > pOut->GetSize()) return E_FAIL;
    // Decided before any output is written. An empty sample has no first byte to compare, so it
    // goes on with length 0.
    if (length > 0 && in[0] == dropMarker) return S_FALSE;
    for (LONG i = 0; i < length; ++i) out[i] = static_cast<BYTE>(~in[i]);
    return pOut->SetActualDataLength(length);
}

HRESULT ByteInverter::Receive(IMediaSample* pSample) {
    receiving = true;
    HRESULT hr = CTransformFilter::Receive(pSample);
    receiving = false;
    return hr;
}

HRESULT ByteInverter::StartStreaming() {
    log_->Add("inverter:StartStreaming");
    return S_OK;
}

HRESULT ByteInverter::StopStreaming() {
    if (receiving) stoppedDuringReceive = true;
    log_->Add("inverter:StopStreaming");
    return S_OK;
}
