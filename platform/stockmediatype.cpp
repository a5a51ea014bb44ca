/*
 * Fills, allocates and frees media types that carry just a major type and subtype.
 */
#include "platform/stockmediatype.h"

#include "platform/unknown.h"

// Overwrites the old contents without freeing them, so the target must not own a format block or
// pUnk.
void SetPlainMediaType(AM_MEDIA_TYPE* target, const GUID& major, const GUID& subtype) {
    *target = AM_MEDIA_TYPE{};
    target->majortype = major;
    target->subtype = subtype;
    target->bFixedSizeSamples = TRUE;
    target->lSampleSize = 1;
}

AM_MEDIA_TYPE* NewTaskMediaType(const GUID& major, const GUID& subtype) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (type != nullptr) SetPlainMediaType(type, major, subtype);
    return type;
}

void FreeTaskMediaType(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return;
    // The members go first, as their pointers live in the structure.
    if (type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type);
}
