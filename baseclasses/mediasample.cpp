/*
 * Holds the state that travels with one buffer: times, flags, data length, stream id and an
 * optional media type. The bits in m_dwFlags decide which of the stored values count, so setters
 * update value and bit together and getters test the bit before they read the value. The same
 * state can be read or written in bulk through GetProperties and SetProperties. The last Release
 * resets the flags and hands the sample to its allocator instead of deleting it.
 */
#include "baseclasses/mediasample.h"

#include <cstddef>
#include <cstring>

#include "baseclasses/baseallocator.h"
#include "baseclasses/mtype.h"

namespace {
// SetTime clears these two bits as a pair, so a stop time cannot outlive the start it belonged to.
constexpr DWORD kTimeFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
}

// The reference count starts at zero, so a new sample belongs to its creator until someone takes
// the first reference. The whole buffer counts as valid data at first, since the actual length
// starts equal to the size.
CMediaSample::CMediaSample(const char*, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer,
                           LONG length)
    : m_dwFlags(0),
      m_dwTypeSpecificFlags(0),
      m_pBuffer(pBuffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(pAllocator),
      m_Start(0),
      m_End(0),
      m_MediaStart(0),
      m_MediaEnd(0),
      m_pMediaType(nullptr),
      m_dwStreamId(AM_STREAM_MEDIA),
      m_cRef(0) {
    // The result is written only on failure; a caller that passes a pointer must set it to a
    // success code beforehand.
    if (phr != nullptr && length < 0) *phr = E_INVALIDARG;
}

CMediaSample::~CMediaSample() {
    if (m_pMediaType != nullptr) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    LONG left = --m_cRef;
    if (left == 0) {
        // The type has to go before the flags are zeroed, because the bit tested here is the
        // record that there is one. The stored times are left as they are: with their valid bits
        // cleared, the getters no longer report them.
        if (m_dwFlags & AM_SAMPLE_TYPECHANGED) SetMediaType(nullptr);
        m_dwFlags = 0;
        m_dwTypeSpecificFlags = 0;
        m_dwStreamId = AM_STREAM_MEDIA;
        // The allocator may free this sample from here on: nothing may touch it afterwards.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(left);
}

// The actual length is reset to the full new size, so a caller with less data must call
// SetActualDataLength afterwards. The sample does not take ownership of the memory.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (ptr == nullptr) return E_POINTER;
    if (cBytes < 0) return E_INVALIDARG;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (ppBuffer == nullptr) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() {
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    // Both bits are dropped first and set again only for the values supplied, so setting a start
    // alone also discards an earlier stop.
    m_dwFlags &= ~kTimeFlags;
    if (pTimeStart == nullptr) return S_OK;
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd != nullptr) {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

namespace {
// S_FALSE is a success code as well, so callers must compare with S_OK; SUCCEEDED would be true
// for either answer.
HRESULT FlagResult(DWORD flags, DWORD bit) {
    return (flags & bit) ? S_OK : S_FALSE;
}
void SetFlag(DWORD& flags, DWORD bit, BOOL on) {
    if (on) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
}
}  // namespace

STDMETHODIMP CMediaSample::IsSyncPoint() {
    return FlagResult(m_dwFlags, AM_SAMPLE_SPLICEPOINT);
}
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return S_OK;
}
STDMETHODIMP CMediaSample::IsPreroll() {
    return FlagResult(m_dwFlags, AM_SAMPLE_PREROLL);
}
STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, bIsPreroll);
    return S_OK;
}
STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return FlagResult(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY);
}
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() {
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0) return E_INVALIDARG;
    // The limit is the buffer size, not the previous length, so data can grow again after it was
    // shortened. With a buffer of 1000 bytes, 1000 is accepted and 1001 is refused.
    if (length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (ppMediaType == nullptr) return E_POINTER;
    *ppMediaType = nullptr;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED)) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType != nullptr) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    // The bit is cleared before the copy is attempted and set only after it succeeds, so a set bit
    // implies a non-null m_pMediaType. If memory runs out, the sample ends up with no type.
    m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
    if (pMediaType == nullptr) return S_OK;
    m_pMediaType = CreateMediaType(pMediaType);
    if (m_pMediaType == nullptr) return E_OUTOFMEMORY;
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    // Media times come only as a pair: a start without an end is refused and leaves the stored
    // times unchanged, unlike SetTime, which accepts a start alone.
    if (pTimeEnd == nullptr) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return S_OK;
    if (pbProperties == nullptr) return E_POINTER;
    if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    // The full structure is built first and then cut to the length asked for, so a short request
    // gets the leading fields. cbData gives the full structure size even then.
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = sizeof(props);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    // The media time bit is private to this class and is masked out, since the structure has no
    // fields for those times.
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    // This is the sample's own type, not a copy: the caller must not free it, and it goes away
    // when the type is replaced or the sample is recycled.
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, cbProperties);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    // Everything up to and including the stream id must be given; the buffer cannot be moved.
    constexpr DWORD required = offsetof(AM_SAMPLE2_PROPERTIES, pMediaType);
    // The size, length and buffer checks, including the one in the type branch below, come before
    // the first change, so a call they refuse leaves the sample as it was.
    if (pbProperties == nullptr) return E_POINTER;
    if (cbProperties < required || cbProperties > sizeof(AM_SAMPLE2_PROPERTIES))
        return E_INVALIDARG;
    // Zeroing first means that fields beyond a short input read as null or zero in the checks
    // below.
    AM_SAMPLE2_PROPERTIES props{};
    std::memcpy(&props, pbProperties, cbProperties);
    // The size the structure declares for itself must cover at least the bytes that were passed.
    if (props.cbData < cbProperties) return E_INVALIDARG;
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    // The pointer is looked at only if the input is long enough to contain it. Null or the current
    // buffer is accepted, and the cbBuffer field is ignored.
    if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) + sizeof(BYTE*) &&
        props.pbBuffer != nullptr && props.pbBuffer != m_pBuffer) {
        return E_INVALIDARG;
    }
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        // A changed type needs the whole pMediaType field, so the shortest accepted input is not
        // enough here.
        if (cbProperties < offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)) return E_INVALIDARG;
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr)) return hr;
    } else {
        SetMediaType(nullptr);
    }
    // The type bit is taken from what SetMediaType left behind, not from the request: a request
    // with the bit set and a null type ends with the bit clear. The media time bit keeps its
    // present state, because the structure cannot express it.
    DWORD kept = m_dwFlags & (Sample_MediaTimeValid | AM_SAMPLE_TYPECHANGED);
    m_dwFlags = (props.dwSampleFlags & ~(Sample_MediaTimeValid | AM_SAMPLE_TYPECHANGED)) | kept;
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    m_dwStreamId = props.dwStreamId;
    return S_OK;
}
