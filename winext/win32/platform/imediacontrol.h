// Windows build: the system headers provide what platform/imediacontrol.h names on Linux.
#pragma once

#include "winext/win32/system_headers.h"
