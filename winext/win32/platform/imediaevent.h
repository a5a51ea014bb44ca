// Windows build: the system headers provide what platform/imediaevent.h names on Linux.
#pragma once

#include "winext/win32/system_headers.h"
