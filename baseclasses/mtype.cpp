/*
 * Manages media type structures that own two resources: a task-allocated format block and a
 * reference on pUnk. Free functions copy and release the plain structure, and CMediaType builds on
 * them so that its constructors, assignments and destructor follow the same ownership. Code that
 * changes the format goes through the buffer methods, which keep pbFormat and cbFormat in step.
 */
#include "baseclasses/mtype.h"

#include <cstring>
#include <new>

// The target is overwritten without releasing what it held, so it must be raw memory or already
// freed; Set calls FreeMediaType first for this reason.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (target == source) return S_OK;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat != nullptr) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (target->pbFormat == nullptr) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        // A length without a block, or a block without a length, is copied as no format at all.
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    // The structure copy duplicated only the pointer, so the copy takes a reference of its own.
    if (target->pUnk != nullptr) target->pUnk->AddRef();
    return S_OK;
}

// Releases what the structure owns but not the structure itself. The fields are reset, so a second
// call finds nothing to free.
void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.cbFormat != 0 || type.pbFormat != nullptr) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

// The structure is task-allocated, so it must be given back through DeleteMediaType and not with
// delete.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type == nullptr) return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// The base is zero-initialised before InitMediaType runs, because that method begins by freeing
// whatever the fields refer to.
CMediaType::CMediaType() : AM_MEDIA_TYPE() {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) : AM_MEDIA_TYPE() {
    InitMediaType();
    majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &type);
    // A constructor can report a failed copy only through this pointer; a caller that passes null
    // does not learn of it.
    if (phr != nullptr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& type, HRESULT* phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE&>(type), phr) {}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
    // Assignment drops the result, so callers that must notice an out-of-memory failure should use
    // Set.
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    Set(type);
    return *this;
}

HRESULT CMediaType::Set(const CMediaType& type) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
    // Without this check, self-assignment would free the format block and then try to copy from
    // it.
    if (&type == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &type);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// Equality covers the three GUIDs and the format bytes. Sample size, the fixed-size and
// compression flags and pUnk play no part, so types that differ only in those compare equal.
bool CMediaType::operator==(const CMediaType& other) const {
    return majortype == other.majortype && subtype == other.subtype &&
           formattype == other.formattype && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

// Zero is not stored as a size; it switches the type to variable-sized samples.
void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
    // AllocFormatBuffer also returns null for a length of zero, which here is a successful
    // clearing of the format and not a failure.
    if (AllocFormatBuffer(length) == nullptr && length != 0) return FALSE;
    if (length != 0) std::memcpy(pbFormat, format, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    // A block of the right length is reused with its old contents, so callers must overwrite all
    // of it.
    if (cbFormat == length) return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    // The old block is freed only after the new one exists, so on failure the previous format
    // stays in place.
    if (block == nullptr) return nullptr;
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return nullptr;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    // Keeps as much of the old format as fits: going from 40 to 88 bytes copies 40 and leaves the
    // last 48 for the caller to fill, while going from 88 to 40 keeps the first 40.
    if (pbFormat != nullptr) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return pbFormat;
}

// Releases any format and pUnk, then sets the defaults: no GUIDs and fixed-size samples of one
// byte.
void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
}

// A GUID_NULL in the partial type acts as a wildcard for that field, so the test is not symmetric.
// Format bytes are compared only when the partial type names a format type; otherwise its format
// block is ignored.
bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    if (partial->majortype != GUID_NULL && majortype != partial->majortype) return false;
    if (partial->subtype != GUID_NULL && subtype != partial->subtype) return false;
    if (partial->formattype != GUID_NULL) {
        if (formattype != partial->formattype || cbFormat != partial->cbFormat) return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

// One missing GUID is enough, so a freshly initialised type counts as partial.
bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}
