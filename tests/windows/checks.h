// The commands of the Wine test program. Each prints what it found on stdout and
// returns the process's exit status: 0 when every check held.
#pragma once

#include <string>
#include <vector>

#include "platform/wstring.h"

using Args = std::vector<std::string>;

// The test's password, from TALVERN_TEST_PASSWORD; empty when unset.
WString TestPassword();

// registered DLL | unregistered: what regsvr32 left in the registry.
int CheckRegistered(const Args& args);
int CheckUnregistered(const Args& args);
// play FILE [START_SECONDS RATE]: the file through the system's graph into tracing sinks.
int Play(const Args& args);
// dialog FILE ok|cancel: the password through the system's dialog, then play.
int PlayWithDialog(const Args& args);
// record PACKETS OUT: replays packets into the muxer, output through an IStream sink.
int Record(const Args& args);
