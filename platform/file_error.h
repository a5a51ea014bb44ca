// The Win32 error code that describes an errno value of a file operation.
#pragma once

#include "platform/lasterror.h"

// `fallback` names the failure when errno has no closer Win32 meaning (a read or a write fault).
DWORD Win32ErrorFromErrno(int error, DWORD fallback);
