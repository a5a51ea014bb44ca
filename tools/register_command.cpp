// talvern register [--unregister] [MODULE]: loads the filter module and calls its
// DllRegisterServer or DllUnregisterServer, as regsvr32 does.
#include <cstdio>

#include "tools/command.h"
#include "tools/filter_module.h"
#include "tools/hresult_text.h"
#include "tools/options.h"

namespace {

constexpr OptionSpec kRegisterOptions[] = {{"unregister", false}};

// Picks the module and the direction from the command line, leaves the loading and calling to
// RegisterFilterModule, and turns its HRESULT into an exit status and one line of text.
int Run(const Command& self, const std::vector<std::string>& args) {
    const std::span<const OptionSpec> groups[] = {kRegisterOptions};
    int status = kExitSuccess;
    std::optional<ParsedArgs> parsed = ParseCommandLine(self, args, groups, &status);
    // An empty result ends the command with the status that ParseCommandLine stored.
    if (!parsed) return status;
    if (parsed->Operands().size() > 1) return UsageError(self, "takes at most one MODULE");
    // Without an operand the module is the one FilterModulePath names; a path given by the user is
    // passed on as typed.
    const std::string module =
        parsed->Operands().empty() ? FilterModulePath() : parsed->Operands()[0];
    const bool registering = !parsed->Has("unregister");
    const HRESULT hr = RegisterFilterModule(module, registering);
    // FAILED tests for error codes only, so a success code other than S_OK also counts as
    // registered. The message names the entry point that matches the direction, which shows which
    // of the two calls went wrong.
    if (FAILED(hr)) {
        return Failure(
            self, std::string(registering ? "DllRegisterServer" : "DllUnregisterServer") + " of " +
                      module + " failed: " + RegistrationFailure(hr));
    }
    std::printf("%s %s\n", registering ? "Registered" : "Unregistered", module.c_str());
    return kExitSuccess;
}

const CommandRegistration kRegistration(
    {"register", "register or unregister the filter module",
     "Usage: talvern register [--unregister] [MODULE]\n"
     "Loads the filter module (by default talvern-filters.so beside this program) and calls\n"
     "its DllRegisterServer, or with --unregister its DllUnregisterServer, as regsvr32 does.\n"
     "The other commands register the module themselves when they find it missing, and say\n"
     "so when the registered module is not the one beside this program.\n\n"
     "  --unregister   remove what registration added\n",
     &Run});

}  // namespace
