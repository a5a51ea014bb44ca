// Playback in a fresh process whose registry starts empty: the tool registers the module,
// RenderFile finds the demultiplexer through the check bytes and its merit alone, and
// the password is typed into the dialog on the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the module tests need TALVERN_TOOL_PATH"
#endif

namespace {

constexpr char kPassword[] = "playback through the registry";
constexpr char kRegisteredMessage[] = "registered the filter module";

struct ToolRun {
    int status = -1;
    std::string output;  // stdout and stderr, as the terminal showed them
};

// Runs `talvern ARGS` with the pseudo-terminal as its controlling terminal; `answer`
// is typed once `prompt` has appeared. Gives up after a minute.
ToolRun RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                      const std::string& answer) {
    ToolRun run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        std::vector<char*> argv;
        std::string tool = TALVERN_TOOL_PATH;
        argv.push_back(tool.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool answered = prompt.empty();
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!answered && run.output.find(prompt) != std::string::npos) {
            const std::string keys = answer + "\r";
            if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
            answered = true;
        }
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 200) <= 0) continue;
        const ssize_t n = read(master, buffer, sizeof(buffer));
        if (n <= 0) break;  // EIO once the child has closed the terminal
        run.output.append(buffer, static_cast<size_t>(n));
    }
    int raw = 0;
    if (waitpid(child, &raw, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &raw, 0);
        run.output += "\n[killed after a minute]";
    }
    close(master);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(RegisteredPlayback, RenderFileFindsTheDemuxerAndThePasswordIsAskedOnTheTerminal) {
    ScopedRegistry registry;  // empty: the first run must register the module itself
    TempDir dir;
    const std::string file = dir.File("demo.mp4").string();

    const std::string record = "TALVERN_PW='" + std::string(kPassword) + "' '" + TALVERN_TOOL_PATH +
                               "' record --demo=2 --password-env TALVERN_PW -o '" + file + "' >'" +
                               dir.File("record.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(record.c_str()), 0);
    // The recording registered the module; start again from an empty registry so that
    // playback is the first run.
    ScopedRegistry fresh;

    const ToolRun first = RunOnTerminal({"play", file, "--trace"}, "Authorization", kPassword);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(Count(first.output, kRegisteredMessage), 1u) << first.output;
    EXPECT_EQ(first.output.find(kPassword), std::string::npos) << "the password is never echoed";

    // Samples on both of the demultiplexer's outputs, and an end of stream on each.
    std::set<std::string> samplePins, endedPins;
    for (size_t at = 0; at < first.output.size();) {
        size_t end = first.output.find('\n', at);
        if (end == std::string::npos) end = first.output.size();
        const std::string line = first.output.substr(at, end - at);
        at = end + 1;
        const size_t pin = line.find("{\"pin\": \"");
        if (pin == std::string::npos) continue;
        const size_t nameStart = pin + 9;
        const std::string name = line.substr(nameStart, line.find('"', nameStart) - nameStart);
        if (line.find("\"event\": \"end_of_stream\"") != std::string::npos) endedPins.insert(name);
        if (line.find("\"size\": ") != std::string::npos) samplePins.insert(name);
    }
    EXPECT_EQ(samplePins, (std::set<std::string>{"Video 1", "Audio 2"})) << "the demo's two tracks";
    EXPECT_EQ(endedPins, samplePins) << first.output;

    const ToolRun second = RunOnTerminal({"play", file, "--trace"}, "Authorization", kPassword);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output.find(kRegisteredMessage), std::string::npos) << "registered once only";

    // The check bytes as an administrator inspects them.
    const ToolRun query = RunOnTerminal(
        {"reg", "query", "HKEY_CLASSES_ROOT\\Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}",
         "--recursive"},
        "", "");
    ASSERT_EQ(query.status, 0) << query.output;
    EXPECT_NE(query.output.find("    0    REG_SZ    0,4,,51564C54"), std::string::npos)
        << query.output;
    EXPECT_NE(
        query.output.find("    Source Filter    REG_SZ    {E436EBB5-524F-11CE-9F53-0020AF0BA770}"),
        std::string::npos)
        << query.output;
}
