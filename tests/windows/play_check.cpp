// Playback in the system's filter graph: the file goes through the system's async reader
// to our demuxer and on to tracing sinks.
#include <cstdio>
#include <cstdlib>

#include "tests/windows/checks.h"
#include "tests/windows/trace_graph.h"

namespace {

int Report(const char* what, HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    std::fprintf(stderr, "%s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

// play FILE START_100NS RATE, the password in TALVERN_TEST_PASSWORD.
int Play(const Args& args) {
    if (args.size() != 3) return 2;
    const WString password = TestPassword();
    if (password.empty()) return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int status = 0;
    {
        TraceGraph graph;
        status = Report("adding the demuxer", graph.AddKeyedDemuxer(WideToUtf8(password)));
        if (status == 0) status = Report("RenderFile", graph.Render(args[0]));
        if (status == 0)
            status = Report("running", graph.Run(std::strtoll(args[1].c_str(), nullptr, 10),
                                                 std::strtod(args[2].c_str(), nullptr)));
    }
    CoUninitialize();
    return status;
}
