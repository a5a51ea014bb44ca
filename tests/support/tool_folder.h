// Runs the talvern program as a user would, in a temporary folder with its own registry:
// shell commands and their exit statuses, programs started in the background (optionally
// fed through a pipe), and the files left behind.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/external_tools.h"
#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#ifndef TALVERN_TOOL_PATH
#error "the tests of the tool need TALVERN_TOOL_PATH"
#endif

extern char** environ;

// Packet hashes in file order, per stream kind ("video", "audio").
using PacketHashes = std::map<std::string, std::vector<std::string>>;

struct Outcome {
    int status;
    std::string err;
};

class ToolFolder : public ::testing::Test {
  protected:
    // Runs a shell command in the temporary folder; its standard output goes to *out.
    Outcome Shell(const std::string& command, std::string* out = nullptr) {
        const std::string full = "cd " + Quoted(dir_.Path().string()) + " && { " + command +
                                 "\n} >shell-stdout.txt 2>shell-stderr.txt";
        const int raw = std::system(full.c_str());
        if (out != nullptr) *out = Text("shell-stdout.txt");
        const Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text("shell-stderr.txt")};
        std::filesystem::remove(dir_.File("shell-stdout.txt"));
        std::filesystem::remove(dir_.File("shell-stderr.txt"));
        return outcome;
    }
    Outcome Talvern(const std::string& args, std::string* out = nullptr) {
        return Shell(Quoted(TALVERN_TOOL_PATH) + " " + args, out);
    }
    void Make(const std::string& ffmpegArgs) {
        const Outcome made = Shell("ffmpeg -hide_banner -loglevel error -y " + ffmpegArgs);
        ASSERT_EQ(made.status, 0) << ffmpegArgs << ": " << made.err;
    }
    // Makes an input with ffmpeg (`ffmpegArgs` ends with `input`), records it to
    // rec.qvlt with the password in pw.txt, and decrypts that to image.mp4.
    void RecordAndDecrypt(const std::string& ffmpegArgs, const std::string& input) {
        ASSERT_NO_FATAL_FAILURE(Make(ffmpegArgs));
        const Outcome recorded = Talvern("record -o rec.qvlt --password-file pw.txt " + input);
        ASSERT_EQ(recorded.status, 0) << recorded.err;
        const Outcome decrypted = Talvern("decrypt --password-file pw.txt rec.qvlt image.mp4");
        ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    }
    // The standard output of a shell command that is expected to succeed.
    std::string Succeeding(const std::string& command) {
        std::string out;
        const Outcome o = Shell(command, &out);
        EXPECT_EQ(o.status, 0) << command << ": " << o.err;
        return out;
    }
    // Starts `talvern ARGS` in the folder, its stderr in record-stderr.txt. With `feed`,
    // its standard input is a pipe whose write end *feed receives.
    pid_t Start(const std::string& args, int* feed) {
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (feed != nullptr) {
            EXPECT_EQ(pipe(fds), 0);
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
        }
        const std::string command = "cd " + Quoted(dir_.Path().string()) + " && exec " +
                                    Quoted(TALVERN_TOOL_PATH) + " " + args +
                                    " >record-stdout.txt 2>record-stderr.txt";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(
            posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (feed != nullptr) {
            close(fds[0]);
            *feed = fds[1];
        }
        return pid;
    }
    // The exit status; -1 when a signal ended the program.
    int WaitFor(pid_t pid) {
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    void Feed(int fd, const std::vector<BYTE>& bytes, size_t from, size_t to) {
        for (size_t at = from; at < to;) {
            const ssize_t n = write(fd, bytes.data() + at, to - at);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    }
    // ffprobe's MD5 of each packet of a file in the folder, also of those an edit list
    // hides.
    PacketHashes Hashes(const std::string& file) {
        std::string out;
        const Outcome o = Shell(
            "ffprobe -v error -ignore_editlist 1 -show_data_hash MD5 -show_entries "
            "packet=codec_type,data_hash -of csv=p=0 " +
                file,
            &out);
        EXPECT_EQ(o.status, 0) << file << ": " << o.err;
        PacketHashes hashes;
        for (const std::string& line : Lines(out)) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) continue;
            hashes[line.substr(0, comma)].push_back(line.substr(comma + 1));
        }
        return hashes;
    }

    std::string Text(const std::string& name) {
        const std::vector<BYTE> bytes = ReadWholeFile(dir_.File(name));
        return {bytes.begin(), bytes.end()};
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedRegistry registry_;
    TempDir dir_;
};
