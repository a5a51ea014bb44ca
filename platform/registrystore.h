// Where the registry file lives and how processes share it. The file is named by the
// environment variable TALVERN_REGISTRY, else $XDG_DATA_HOME/talvern/registry, else
// ~/.local/share/talvern/registry. Readers take a shared flock on "<file>.lock",
// writers an exclusive one; a writer re-reads the file under its lock, applies its
// change and replaces the file atomically (temporary file + rename), so concurrent
// writers never lose each other's changes and readers never see half a file.
#pragma once

#include <functional>
#include <string>

#include "platform/lasterror.h"
#include "platform/registrytree.h"

namespace registry_store {

// The file the registry is kept in now; empty when no location can be found.
std::string FilePath();

// Runs fn on the current contents. Returns fn's result, or ERROR_CANTREAD when the
// file cannot be read or is not a registry file.
LONG Read(const std::function<LONG(const RegTree&)>& fn);

// Runs fn on the current contents under the writers' lock and stores the result when
// fn returns ERROR_SUCCESS and set *changed. ERROR_CANTWRITE when it cannot be stored.
LONG Write(const std::function<LONG(RegTree&, bool* changed)>& fn);

// What a new system holds before anything was registered.
RegTree DefaultContents();

}  // namespace registry_store
