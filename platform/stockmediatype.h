// Media types as the platform's own pins hand them out: task-allocated, with no format
// block. (The base classes' CMediaType and DeleteMediaType sit above the platform, so
// the platform keeps these few lines of its own.)
#pragma once

#include "platform/mediatypes.h"

// A task-allocated type with only its major type and subtype set; null when out of memory.
AM_MEDIA_TYPE* NewTaskMediaType(const GUID& major, const GUID& subtype);
// Frees what a pin's enumerator handed out: the format block, pUnk and the structure.
void FreeTaskMediaType(AM_MEDIA_TYPE* type);
// Fills *target with major type and subtype only (no format block to copy).
void SetPlainMediaType(AM_MEDIA_TYPE* target, const GUID& major, const GUID& subtype);
