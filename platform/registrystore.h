// Where the registry file lives and how processes share it. The file is named by the
// environment variable TALVERN_REGISTRY, else $XDG_DATA_HOME/talvern/registry, else
// ~/.local/share/talvern/registry. Readers take a shared flock on "<file>.lock",
// writers an exclusive one; a writer re-reads the file under its lock, applies its
// change and replaces the file atomically (temporary file + rename), so concurrent
// writers never lose each other's changes and readers never see half a file. An empty
// file holds nothing registered yet, as a missing one does.
#pragma once

#include <functional>
#include <memory>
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

// Why the registry file could not be used by this process's last failed call, naming
// the file and what to do; empty when no call failed on the file.
std::string Problem();

// A run of registry calls by the constructing thread that every other thread and
// process sees as one change: it holds the writers' lock from construction to Commit,
// the calls work on a copy, and Commit stores the copy once. Others read the registry
// before or after the run, never in the middle of it (a module's registration removes
// and re-creates its keys). Inside one, a nested Transaction only joins it. Dropped
// without Commit, nothing is stored.
class Transaction {
  public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // ERROR_SUCCESS, or why the registry could not be locked, read or stored.
    [[nodiscard]] LONG Commit();

    struct State;

  private:
    State* state_ = nullptr;  // null when joined to an outer transaction
    bool done_ = false;
};

}  // namespace registry_store
