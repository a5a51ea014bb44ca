// The file-type entry that makes the async file source recognise encrypted files by
// their magic and label them with the encrypted-stream subtype.
#pragma once

#include "platform/hresult.h"

// Registering needs the platform's "Media Type\{MEDIATYPE_Stream}" key; without it
// nothing is registered. Both directions return S_OK whatever happened.
HRESULT RegisterCheckBytes(BOOL bRegister);
