// The Windows build's view of the system: the Windows SDK headers the module needs, then
// the helpers it takes beyond them. The headers under winext/win32/platform/ come first
// on that build's include path and lead here, so module code names one set of headers
// on both targets.
#pragma once

#include <windows.h>
//
#include <objbase.h>
//
#include <dshow.h>
//
#include <dvdmedia.h>
#include <mmreg.h>
#include <wincrypt.h>
#include <wmcodecdsp.h>

// UTF-16 literals in the system's WCHAR.
#define WSTR(s) L##s

#include "winext/com_helpers.h"
#include "winext/dialog_classes.h"
#include "winext/fourcc_subtype.h"
#include "winext/guid_text.h"
#include "winext/media_helpers.h"
#include "winext/registry_text.h"
#include "winext/wide_text.h"
