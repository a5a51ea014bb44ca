// A dump of a playing talvern process holds neither the AES key nor the password: the
// secrets live in pages kept out of dumps, and every other copy is cleared after use.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/encrypted_image.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

namespace {

constexpr char kPassword[] = "Lantern-Quokka-7319";

bool Have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<BYTE> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<BYTE> Utf16(const std::string& ascii) {
    std::vector<BYTE> bytes;
    for (char c : ascii) {
        bytes.push_back(static_cast<BYTE>(c));
        bytes.push_back(0);
    }
    return bytes;
}

bool Holds(const std::vector<BYTE>& haystack, const std::vector<BYTE>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The key the password derives, computed by the openssl program: MD5 of 64 bytes of 0x36
// whose first 16 are XORed with MD5 of the password's UTF-16LE bytes.
std::vector<BYTE> KeyOf(const TempDir& dir) {
    auto md5 = [&](const std::vector<BYTE>& in) {
        WriteWholeFile(dir.File("md5-in"), in);
        const std::string command = "openssl dgst -md5 -binary -out '" +
                                    dir.File("md5-out").string() + "' '" +
                                    dir.File("md5-in").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return ReadWholeFile(dir.File("md5-out"));
    };
    std::vector<BYTE> block(64, 0x36);
    const std::vector<BYTE> digest = md5(Utf16(kPassword));
    for (size_t i = 0; i < digest.size() && i < block.size(); ++i) block[i] ^= digest[i];
    return md5(block);
}

int Threads(pid_t pid) {
    std::error_code ec;
    int n = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

TEST(SecretDump, APlayingProcessDumpsNeitherKeyNorPassword) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitized program maps terabytes of shadow memory: gcore would walk it for many
    // minutes. The normal build runs this test.
    GTEST_SKIP() << "not under a sanitizer";
#endif
    if (!Have("gcore") || !Have("openssl")) GTEST_SKIP() << "needs gcore and openssl";
    TempDir dir;
    WriteWholeFile(dir.File("pw.txt"), Bytes(kPassword));
    const std::string tool = TALVERN_TOOL_PATH;
    const std::string record = "cd '" + dir.Path().string() + "' && setsid -w '" + tool +
                               "' record --demo=1 -o rec.qvlt --password-file pw.txt "
                               "</dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(record.c_str()), 0);

    // Played slowly, so that it is still playing when dumped.
    const pid_t player = fork();
    if (player == 0) {
        setsid();
        if (chdir(dir.Path().c_str()) != 0) _exit(120);
        execl(tool.c_str(), tool.c_str(), "play", "--realtime", "--rate", "0.05", "--password-file",
              "pw.txt", "rec.qvlt", static_cast<char*>(nullptr));
        _exit(121);
    }
    ASSERT_GT(player, 0);
    // Playing: the graph runs its delivery threads beside the main one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Threads(player) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Private anonymous memory only, where the heap, the stacks and the secrets are, and
    // at most 1 GiB of it: a dump must never fill the disk.
    const std::string filter = "/proc/" + std::to_string(player) + "/coredump_filter";
    WriteWholeFile(filter, Bytes("0x1"));
    const std::string gcore = "ulimit -f 1048576; gcore -o '" + dir.File("core").string() + "' " +
                              std::to_string(player) + " >/dev/null 2>&1";
    const int dumped = std::system(gcore.c_str());
    kill(player, SIGKILL);
    waitpid(player, nullptr, 0);
    ASSERT_EQ(dumped, 0);

    const std::vector<BYTE> core = ReadWholeFile(dir.File("core." + std::to_string(player)));
    ASSERT_FALSE(core.empty());
    // The dump holds the process's ordinary memory: its arguments, for one.
    EXPECT_TRUE(Holds(core, Bytes("rec.qvlt")));
    EXPECT_FALSE(Holds(core, KeyOf(dir))) << "the AES key";
    EXPECT_FALSE(Holds(core, Utf16(kPassword))) << "the password as UTF-16";
    EXPECT_FALSE(Holds(core, Bytes(kPassword))) << "the password as UTF-8";
}

}  // namespace
