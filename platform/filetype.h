// Recognising a file by its check bytes, as registered under
// "Media Type\{major}\{subtype}": numbered values ("0", "1", ...) each hold one or more
// "offset,length,mask,value" groups (offset and length decimal, a negative offset counts
// from the end of the file, mask and value hex with two digits per byte, an empty mask
// meaning all bits). A value matches when all its groups match; an entry matches when
// any of its values does. "Source Filter" names the class that reads such files.
#pragma once

#include <optional>

#include "platform/iasyncreader.h"
#include "platform/wstring.h"

struct FileType {
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    CLSID source = GUID_NULL;  // CLSID_AsyncReader when the entry names none
};

// The first registered entry, in registry order, whose check bytes match.
std::optional<FileType> MatchFileType(IAsyncReader* reader);

// Whether one check-bytes value matches; malformed text never matches.
bool CheckBytesMatch(const WString& checkBytes, IAsyncReader* reader);
