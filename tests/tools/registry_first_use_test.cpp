// The registry file as the talvern command meets it: many first runs at once on a fresh
// registry, and registry files that are empty or damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registrytree.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

// Copies the bytes unchanged, embedded zeros included, so registry contents can be compared
// exactly.
std::string Text(const std::filesystem::path& path) {
    const std::vector<BYTE> bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

// Starts `talvern ARGS` in `dir` with the password in TALVERN_PW; stderr goes to `err`.
pid_t Start(const TempDir& dir, const std::string& args, const std::string& err) {
    // The `cd` comes first, so relative names in `args` and `err` land in `dir`. `exec` replaces
    // the shell, so the pid returned is the tool's own and its exit status reaches Wait directly.
    // The shell splits `args` into words, so they must not hold anything it would expand.
    const std::string command = "cd '" + dir.Path().string() +
                                "' && exec '" TALVERN_TOOL_PATH "' " + args + " >/dev/null 2>" +
                                err;
    const pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the password enters only the child's environment.
        setenv("TALVERN_PW", "secret", 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; `_exit` ends the child without running the exit handlers or
        // flushing the stdio buffers it shares with the test process.
        _exit(127);
    }
    return pid;
}

// Blocks until the child ends and reaps it. An exit with 2 gives 2; death by a signal gives -1,
// which no expected status matches.
int Wait(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

// Every run finds the filter module unregistered and would register it; registering
// removes and re-creates keys, which the others must never find half-made.
TEST(RegistryFirstUse, SixteenSimultaneousFirstRunsAllSucceed) {
    TempDir dir;
    {
        // The recording that the play runs need is made under a registry of its own, so the
        // registration it causes does not count towards the one expected below.
        ScopedRegistry setup;
        ASSERT_EQ(Wait(Start(dir, "record -o rec.qvlt --password-env TALVERN_PW --demo=0.5",
                             "record.txt")),
                  0)
            << Text(dir.File("record.txt"));
    }
    ScopedRegistry fresh;
    std::vector<pid_t> runs;
    for (int i = 0; i < 16; ++i) {
        // Even runs all play the one shared recording; odd runs each write their own, such as
        // rec3.qvlt for run 3, so they contend for the registry and not for an output file.
        const std::string args = i % 2 == 0 ? "play rec.qvlt --password-env TALVERN_PW"
                                            : "record -o rec" + std::to_string(i) +
                                                  ".qvlt --password-env TALVERN_PW --demo=0.2";
        runs.push_back(Start(dir, args, "err" + std::to_string(i) + ".txt"));
    }
    int registrations = 0;
    // Waiting begins only after all sixteen have started, which lets them overlap. Each run has
    // its own stderr file, and its comparison adds 0 or 1 to the count.
    for (size_t i = 0; i < runs.size(); ++i) {
        const int status = Wait(runs[i]);
        const std::string err = Text(dir.File("err" + std::to_string(i) + ".txt"));
        EXPECT_EQ(status, 0) << "run " << i << ": " << err;
        registrations += err.find("registered the filter module") != std::string::npos;
    }
    EXPECT_EQ(registrations, 1);
    EXPECT_TRUE(RegTree::Parse(Text(fresh.File())).has_value());
}

TEST(RegistryFirstUse, EmptyFileIsEmptyAndDamagedFilesAreNamed) {
    TempDir dir;
    ScopedRegistry registry;
    // Produces a real registry file, which the "cut short" case then halves.
    ASSERT_EQ(Wait(Start(dir, "register", "err.txt")), 0) << Text(dir.File("err.txt"));
    const std::string good = Text(registry.File());

    struct Case {
        const char* name;
        std::string contents;
        int status;
        // nullptr marks the case in which the run must succeed.
        const char* message;  // after the registry file's name
    };
    // The garbage literal is split after \x7f because a hex escape takes in every hex digit that
    // follows, and the E of ELF is one.
    const Case cases[] = {
        {"empty", "", 0, nullptr},
        {"cut short", good.substr(0, good.size() / 2), 1, " is damaged"},
        {"garbage",
         "\x7f"
         "ELF not a registry\n",
         1, " is damaged"},
        {"another version", "talvern-registry 9\n", 1, " is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // "wb" truncates what the previous case left, and the file is closed before the tool
            // starts, so the tool sees exactly these contents.
            FILE* file = std::fopen(registry.File().c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(c.contents.data(), 1, c.contents.size(), file);
            std::fclose(file);
        }
        const int status = Wait(
            Start(dir, "record -y -o rec.qvlt --password-env TALVERN_PW --demo=0.2", "err.txt"));
        const std::string err = Text(dir.File("err.txt"));
        EXPECT_EQ(status, c.status) << err;
        if (c.message == nullptr) {
            // Registered afresh into a valid file.
            EXPECT_TRUE(RegTree::Parse(Text(registry.File())).has_value());
            continue;
        }
        EXPECT_NE(err.find(registry.File() + c.message), std::string::npos) << err;
        EXPECT_NE(err.find("move it away"), std::string::npos) << err;
        EXPECT_EQ(Text(registry.File()), c.contents);  // never overwritten
    }
}
