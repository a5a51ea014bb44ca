// `cmake --install` into a scratch prefix: the program runs from there and finds its
// modules, and the manual page and the bash completion work.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#if !defined(TALVERN_BUILD_DIR) || !defined(TALVERN_CMAKE)
#error "the install test needs the build folder and cmake"
#endif

namespace {

// Installs the build into a scratch prefix and then uses only what was put there: the program, its
// manual page, its bash completion and finally a recording that is played back. The steps run in
// order in one folder, the later ones relying on the installation and playback on the recording.
// Each goes through Shell, which returns the exit status with the combined output.
struct Outcome {
    int status;
    std::string out;
};

// The parentheses make the redirections cover the whole command, including both sides of a pipe.
// Input comes from /dev/null, so nothing can wait for typing. Each call overwrites out.txt.
Outcome Shell(const TempDir& dir, const std::string& command) {
    const std::string full =
        "cd '" + dir.Path().string() + "' && (" + command + ") </dev/null >out.txt 2>&1";
    const int raw = std::system(full.c_str());
    const std::vector<BYTE> out = ReadWholeFile(dir.File("out.txt"));
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(out.begin(), out.end())};
}

TEST(Install, TheInstalledProgramRunsWithItsModulesManualAndCompletion) {
    TempDir dir;
    const std::string prefix = (dir.Path() / "prefix").string();
    const Outcome installed = Shell(dir, std::string("'") + TALVERN_CMAKE + "' --install '" +
                                             TALVERN_BUILD_DIR + "' --prefix '" + prefix + "'");
    ASSERT_EQ(installed.status, 0) << installed.out;
    const std::string talvern = "setsid -w '" + prefix + "/bin/talvern'";

    const Outcome version = Shell(dir, talvern + " --version");
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(version.out.rfind("talvern ", 0), 0u) << version.out;

    const Outcome manual =
        Shell(dir, "MANWIDTH=80 man -l '" + prefix + "/share/man/man1/talvern.1' | cat");
    EXPECT_EQ(manual.status, 0) << manual.out;
    // Made from the help texts: every command's usage line is in it.
    for (const char* usage :
         {"Usage: talvern passwd", "Usage: talvern record", "Usage: talvern play"})
        EXPECT_NE(manual.out.find(usage), std::string::npos) << usage;

    // Plays the part of bash on a Tab press: COMP_WORDS holds the line, COMP_CWORD the index of
    // the word being completed, and _talvern leaves its answers in COMPREPLY. "pas" at index 1
    // yields one command; "--new-password-f" at index 2 yields two options, joined by a space.
    const Outcome completion = Shell(
        dir, "bash -c 'set -e; source \"" + prefix +
                 "/share/bash-completion/completions/talvern\"; COMP_WORDS=(talvern pas); "
                 "COMP_CWORD=1; _talvern; echo \"${COMPREPLY[*]}\"; COMP_WORDS=(talvern "
                 "passwd --new-password-f); COMP_CWORD=2; _talvern; echo \"${COMPREPLY[*]}\"'");
    EXPECT_EQ(completion.status, 0) << completion.out;
    EXPECT_EQ(completion.out, "passwd\n--new-password-fd --new-password-file\n");

    // Recorded and played by the installed program, with its own filter module.
    ScopedRegistry registry;
    WriteWholeFile(dir.File("pw.txt"), {'p', 'w'});
    const Outcome record =
        Shell(dir, talvern + " record --demo=1 -o rec.qvlt --password-file pw.txt");
    ASSERT_EQ(record.status, 0) << record.out;
    const Outcome play = Shell(dir, talvern + " play --password-file pw.txt rec.qvlt");
    EXPECT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find("Video 1: 25 samples"), std::string::npos) << play.out;
    // A build path in the output would show that playback had not kept to the installed modules.
    EXPECT_EQ(play.out.find("/build"), std::string::npos) << "a module of the build was used";
}

}  // namespace
